#!/usr/bin/perl
# The stand-in probe of one program (see standins.sh and QuorixStandins.cmake): reads, on standard
# input, the linker command line the compiler driver prints for the program's link (`-###`), and
# from the symbol tables of the inputs it names, without linking:
#   - refuses a program object that defines a function one of the build's archives also defines
#     (which of the two the program ran would depend on which archive members the link takes),
#     unless the function is in <replaced>; and a weak or common definition beside a strong one of
#     the same symbol (the weak copies of one inline function pass);
#   - writes to <log> each symbol the link would leave undefined, once, sorted, worded as GNU ld
#     words it ("undefined reference to `name'").
#   symbol_probe.pl <tables folder> <log> <replaced, comma-separated or "-">
#
# The link's rules: every object is part of the program; an archive member is part of it when it
# holds a definition of a symbol the program still lacks: with mold wherever the archive stands
# (the best definition among all files, below), with GNU ld only a symbol lacking by the time the
# link reaches the archive (or its group, rescanned until it adds nothing); a shared library
# defines what its dynamic symbol table exports; a weak undefined reference is no error;
# --wrap=S sends S to __wrap_S and __real_S to S; the linker itself defines the section bounds
# (__start_X, __stop_X), the image's own markers and what --defsym names.
#
# Every program of the build links the same libraries, so each file's table is read with nm once
# and kept under the tables folder until the file changes.
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Path qw(make_path);
use Storable qw(nstore retrieve);
use Time::HiRes qw(stat);

my ($folder, $log, $replaced_list) = @ARGV;
die "usage: symbol_probe.pl <tables folder> <log> <replaced> < driver-output\n" unless defined $replaced_list;
make_path($folder);
my %replaced = map { $_ => 1 } grep { $_ ne '-' } split /,/, $replaced_list;

# The driver prints each command it would run on a line of its own that starts with a space, the
# linker's last; a word with special characters is in double quotes.
# The driver chooses mold when told so (gcc names it only in the options it hands the linker).
my ($line, $mold) = ('', 0);
while (<STDIN>) {
    $line = $_ if /^ \S/;
    $mold = 1 if /-fuse-ld=(?:\S*\/)?(?:ld\.)?mold\b/;
}
die "symbol_probe.pl: no linker command in the driver's output\n" if $line eq '';
my @words;
while ($line =~ /\G\s*(?:"((?:[^"\\]|\\.)*)"|(\S+))/g) {
    my $word = defined $1 ? $1 : $2;
    $word =~ s/\\(.)/$1/g if defined $1;
    push @words, $word;
}
my $linker = shift @words;
$mold = 1 if $linker =~ /mold\W*$/;

my %takes_value = map { $_ => 1 } qw(-plugin -m -dynamic-linker -o -z -soname -rpath -rpath-link -e -T -Map -y -u);
my (@search, @inputs, %wrapped, %defsym, @forced);
my ($static, $whole) = (0, 0);
for (my $i = 0; $i < @words; $i++) {
    my $w = $words[$i];
    if ($w eq '-u') { push @forced, $words[$i + 1] if $i + 1 < @words; }
    if ($takes_value{$w}) { $i++; next; }
    if ($w =~ /^--undefined=(.+)$/) { push @forced, $1; next; }
    if ($w =~ /^--defsym=([^=]+)=/) { $defsym{$1} = 1; next; }
    if ($w eq '--start-group' || $w eq '-(') { push @inputs, ['', 0, 0, 'group-start']; next; }
    if ($w eq '--end-group' || $w eq '-)') { push @inputs, ['', 0, 0, 'group-end']; next; }
    if ($w =~ /^-L(.+)$/) { push @search, $1; next; }
    if ($w =~ /^--wrap=(.+)$/) { $wrapped{$1} = 1; next; }
    if ($w =~ /^-(?:Bstatic|static|dn|non_shared)$/) { $static = 1; next; }
    if ($w =~ /^-(?:Bdynamic|dy|call_shared)$/) { $static = 0; next; }
    if ($w eq '--whole-archive') { $whole = 1; next; }
    if ($w eq '--no-whole-archive') { $whole = 0; next; }
    if ($w =~ /^-l(:?)(.+)$/) { push @inputs, [$2, $whole, $static, $1 eq ':' ? 'exact' : 'library']; next; }
    next if $w =~ /^-/;
    push @inputs, [$w, $whole, $static, 'file'];
}
my @default_search = ('/usr/local/lib/x86_64-linux-gnu', '/lib/x86_64-linux-gnu', '/usr/lib/x86_64-linux-gnu',
                      '/usr/local/lib', '/lib', '/usr/lib');

sub find_library {
    my ($name, $static, $how, @first) = @_;
    for my $dir (@first, @search, @default_search) {
        if ($how eq 'exact') { return "$dir/$name" if -e "$dir/$name"; next; }
        return "$dir/lib$name.so" if !$static && -e "$dir/lib$name.so";
        return "$dir/lib$name.a" if -e "$dir/lib$name.a";
    }
    die "symbol_probe.pl: cannot find library " . ($how eq 'exact' ? $name : "-l$name") . "\n";
}

sub magic_of {
    my ($path) = @_;
    open(my $fh, '<', $path) or die "symbol_probe.pl: cannot read $path: $!\n";
    binmode $fh;
    my $head = '';
    read($fh, $head, 18);
    close $fh;
    return 'archive' if $head =~ /^!<(?:arch|thin)>\n/;
    # An ELF file of type 3 (ET_DYN) is a shared library.
    return unpack('v', substr($head, 16, 2)) == 3 ? 'shared' : 'object' if length($head) == 18 && $head =~ /^\x7fELF/;
    return 'script';
}

# The files of the link in order, a linker script (a text "shared library" such as libc.so)
# replaced by the files and libraries its GROUP and INPUT name.
my @files;    # [path, kind, whole-archive]
my @sequence; # the same, with a group's bounds as [undef, "group-start" or "group-end"]
my %read_script;
sub add_file {
    my ($path, $whole, $static) = @_;
    my $kind = magic_of($path);
    if ($kind ne 'script') {
        push @files, [$path, $kind, $whole];
        push @sequence, $files[-1];
        return;
    }
    return if $read_script{$path}++;
    open(my $fh, '<', $path) or die "symbol_probe.pl: cannot read $path: $!\n";
    my $text = do { local $/; <$fh> };
    close $fh;
    $text =~ s{/\*.*?\*/}{}gs;
    while ($text =~ /\b(GROUP|INPUT)\s*\(((?:[^()]|\((?2)\))*)\)/g) {
        my $group = $1 eq 'GROUP';
        (my $list = $2) =~ s/\bAS_NEEDED\b|[(),]/ /g;
        push @sequence, [undef, 'group-start'] if $group;
        for my $word (split ' ', $list) {
            if ($word =~ /^-l(.+)$/) {
                add_file(find_library($1, $static, 'library', dirname($path)), $whole, $static);
            } elsif ($word =~ m{^/}) {
                add_file($word, $whole, $static);
            } else {
                add_file(find_library($word, $static, 'exact', dirname($path)), $whole, $static);
            }
        }
        push @sequence, [undef, 'group-end'] if $group;
    }
}
for my $input (@inputs) {
    my ($name, $whole, $static, $how) = @$input;
    if ($how =~ /^group-/) { push @sequence, [undef, $how]; next; }
    add_file($how eq 'file' ? $name : find_library($name, $static, $how), $whole, $static);
}

# A file's table: its members in order, each [name, [strong], [weak], [undefined], [unique]] ("-"
# names the single member of an object or a shared library), and the first member holding a
# strong and a weak definition of each symbol. Kept under the tables folder, with the file's
# identity and times to the nanosecond: a file rebuilt since is read again.
my $format = 3; # of the kept tables
sub identity {
    my ($path) = @_;
    my @st = stat($path) or die "symbol_probe.pl: cannot stat $path: $!\n";
    return join(':', $format, @st[0, 1, 7, 9, 10]);
}
sub kept_name {
    my ($path) = @_;
    (my $name = $path) =~ s/([^A-Za-z0-9_.-])/sprintf('%%%02X', ord($1))/ge;
    return "$folder/" . (length($name) > 200 ? substr($name, -200) . '.' . unpack('%32C*', $name) : $name);
}
sub run_nm {
    my ($tables, @command) = @_;
    # nm's notes ("no symbols" for an empty member) are no errors; its status says whether it
    # read every file.
    my $pid = open(my $nm, '-|') // die "symbol_probe.pl: cannot run nm: $!\n";
    if ($pid == 0) {
        open(STDERR, '>', '/dev/null');
        exec(@command) or exit 127;
    }
    my %order;
    while (my $row = <$nm>) {
        # "file[member]: symbol type value size", or "file: symbol type ..."
        next unless $row =~ /^(.*?)(?:\[([^\]]*)\])?: (\S+) (\S)/;
        my ($file, $member, $symbol, $type) = ($1, defined $2 ? $2 : '-', $3, $4);
        next if $type eq 'w' || $type eq 'v' || $type eq 'A'; # weak references; version names
        $symbol =~ s/@.*$//;                                    # a version (name@@VERSION)
        my $table = $tables->{$file} or next;
        my $at = $order{$file}{$member} //= do { push @{$table->{members}}, [$member, [], [], [], []]; $#{$table->{members}} };
        # U undefined; W, V and common definitions are weak; a unique global (u, the one copy of
        # an inline function's static data) is strong to the link but, like a weak one, may stand
        # in several files; the others are strong.
        my $slot = $type eq 'U' ? 3 : $type eq 'u' ? 4 : ($type =~ /^[WVC]$/) ? 2 : 1;
        push @{$table->{members}[$at][$slot]}, $symbol;
    }
    close $nm;
    die "symbol_probe.pl: nm cannot read some of " . join(' ', @command[4 .. $#command]) . "\n" if $? != 0;
}
my %table;
{
    my (@objects, @shared);
    for my $file (@files) {
        my ($path, $kind) = @$file;
        next if $table{$path};
        my $kept = kept_name($path);
        my $identity = identity($path);
        my $held = -e $kept ? eval { retrieve($kept) } : undef;
        if ($held && $held->{identity} eq $identity) {
            $table{$path} = $held;
            next;
        }
        $table{$path} = {identity => $identity, members => []};
        push @{$kind eq 'shared' ? \@shared : \@objects}, $path;
    }
    my @fresh = (@objects, @shared);
    while (my @chunk = splice(@objects, 0, 500)) { run_nm(\%table, qw(nm -A -P -g), @chunk); }
    while (my @chunk = splice(@shared, 0, 500)) { run_nm(\%table, qw(nm -A -P -D), @chunk); }
    for my $path (@fresh) {
        my $t = $table{$path};
        # Each symbol's first strong and first weak definition in the file: the member (an empty
        # string for a shared library, which joins nothing).
        my $shared = magic_of($path) eq 'shared';
        for my $member (reverse @{$t->{members}}) {
            my $where = $shared ? '' : $member;
            $t->{strong}{$_} = $where for @{$member->[1]}, @{$member->[4]};
            $t->{weak}{$_} = $where for @{$member->[2]};
        }
        my $kept = kept_name($path);
        nstore($t, "$kept.$$") or die "symbol_probe.pl: cannot write $kept.$$\n";
        rename("$kept.$$", $kept) or die "symbol_probe.pl: cannot keep $kept: $!\n";
    }
}

# The checks, between the program's own objects and the build's archives (the system's are left
# out: a test may stand in for what they hold).
{
    my (%object_strong, %object_weak, %archive_strong, %archive_weak);
    for my $file (@files) {
        my ($path, $kind) = @$file;
        next if $path =~ m{^/usr/} || $kind eq 'shared';
        for my $member (@{$table{$path}{members}}) {
            my $where = $kind eq 'archive' ? "$path\[$member->[0]]" : $path;
            my ($strong, $weak) = $kind eq 'archive' ? (\%archive_strong, \%archive_weak) : (\%object_strong, \%object_weak);
            $strong->{$_} = $where for @{$member->[1]};
            $weak->{$_} = $where for @{$member->[2]}, @{$member->[4]};
        }
    }
    my (@clashes, @weak);
    for my $symbol (sort keys %object_strong) {
        push @clashes, "$symbol in $object_strong{$symbol} shadows $archive_strong{$symbol}"
            if $archive_strong{$symbol} && !$replaced{$symbol};
    }
    for my $symbol (sort keys %object_weak) {
        my $other = $object_strong{$symbol} // $archive_strong{$symbol};
        push @weak, "$symbol weak in $object_weak{$symbol} and defined in $other" if $other;
    }
    for my $symbol (sort keys %archive_weak) {
        push @weak, "$symbol weak in $archive_weak{$symbol} and defined in $object_strong{$symbol}" if $object_strong{$symbol};
    }
    if (@weak) {
        print STDERR "error: these weak definitions would silently win over or lose to a definition of the same\n",
                     "function in the program (define a test's fake as an ordinary function, in a test that does\n",
                     "not link the real one):\n", map { "  $_\n" } sort @weak;
    }
    if (@clashes) {
        print STDERR "error: these definitions would shadow a function of a library the program links:\n",
                     map { "  $_\n" } @clashes;
    }
    exit 1 if @weak || @clashes;
}

# What the link leaves undefined. A shared library's references count too (the program may
# define what the library uses), though its own libraries answer for them, so they are never
# reported. A symbol is missing when the program refers to it and no file of the program defines
# it. %own: what the program refers to; %defined: what it defines.
my (%own, %defined);
sub target_of {
    my ($symbol) = @_;
    return "__wrap_$symbol" if $wrapped{$symbol};
    return $1 if $symbol =~ /^__real_(.+)$/ && $wrapped{$1};
    return $symbol;
}
my %joined;
if ($mold) {
    # As mold decides which archive members join the program: first every symbol gets an owner
    # among all the files, members not yet part of the program included, by rank (a program
    # object's strong definition, then its weak one, then a strong one in a shared library or an
    # archive member, then a weak one; the earlier file on the command line between equals); then
    # a member joins when a file of the program refers to a symbol it owns, bringing its own
    # references.
    my @queue;
    my $refer = sub {
        my ($symbols, $own) = @_;
        for my $symbol (@$symbols) {
            my $target = target_of($symbol);
            $own{$target} = 1 if $own;
            push @queue, $target;
        }
    };
    # The owners by rank: the program's objects (%program), then the first strong definition
    # among the other files, then the first weak one; filled last file first, so that the
    # earliest stays.
    my (%program, %strong, %weak, @lazy);
    for my $file (@files) {
        my ($path, $kind, $whole) = @$file;
        my $t = $table{$path};
        if ($kind eq 'object' || ($kind eq 'archive' && $whole)) {
            for my $member (@{$t->{members}}) {
                @program{@{$member->[1]}, @{$member->[2]}, @{$member->[4]}} = ();
                $refer->($member->[3], 1);
            }
        } else {
            push @lazy, $t;
            $refer->($t->{members}[0][3], 0) if $kind eq 'shared' && @{$t->{members}};
        }
    }
    $refer->(\@forced, 0);
    for my $t (reverse @lazy) {
        @strong{keys %{$t->{strong}}} = values %{$t->{strong}};
        @weak{keys %{$t->{weak}}} = values %{$t->{weak}};
    }
    while (defined(my $symbol = shift @queue)) {
        next if exists $program{$symbol};
        my $member = exists $strong{$symbol} ? $strong{$symbol} : $weak{$symbol};
        next if !$member || $joined{$member}++;
        $refer->($member->[3], 1);
    }
    # Every member that defines a symbol joins when the program lacks it, so whatever some file
    # defines is defined.
    @defined{keys %program, keys %strong, keys %weak} = ();
} else {
    # As GNU ld decides: the files in command-line order; an archive member joins when it defines
    # a symbol lacking so far (%lacking), the archive read again until it adds no member; a
    # group's archives read again, in turn, until none adds one. What a file defines later still
    # answers what came before it; an archive passed does not.
    my %lacking;
    my $refer = sub {
        my ($symbols, $own) = @_;
        for my $symbol (@$symbols) {
            my $target = target_of($symbol);
            $own{$target} = 1 if $own;
            $lacking{$target} = 1 unless exists $defined{$target};
        }
    };
    my $define = sub {
        for my $symbol (@_) {
            $defined{$symbol} = undef;
            delete $lacking{$symbol};
        }
    };
    my $join = sub {
        my ($member) = @_;
        $define->(@{$member->[1]}, @{$member->[2]}, @{$member->[4]});
        $refer->($member->[3], 1);
    };
    $refer->(\@forced, 0);
    # Reads one file of the sequence; returns how many archive members it added.
    my $read = sub {
        my ($file, $again) = @_;
        my ($path, $kind, $whole) = @$file;
        my $t = $table{$path};
        if ($kind eq 'object' || ($kind eq 'archive' && $whole)) {
            return 0 if $again;
            $join->($_) for @{$t->{members}};
            return 0;
        }
        if ($kind eq 'shared') {
            return 0 if $again;
            $define->(keys %{$t->{strong}}, keys %{$t->{weak}});
            $refer->($t->{members}[0][3], 0) if @{$t->{members}};
            return 0;
        }
        my $added = 0;
        for (my $more = 1; $more;) {
            $more = 0;
            for my $symbol (sort keys %lacking) {
                next unless $lacking{$symbol};
                my $member = $t->{strong}{$symbol} // $t->{weak}{$symbol};
                next if !$member || $joined{$member}++;
                $join->($member);
                $added++;
                $more = 1;
            }
        }
        return $added;
    };
    my @group;
    my $depth = 0;
    for my $file (@sequence) {
        if ($file->[1] eq 'group-start') {
            $depth++;
            next;
        }
        if ($file->[1] eq 'group-end') {
            $depth-- if $depth > 0;
            next if $depth > 0;
            for (my $added = 1; $added;) {
                $added = 0;
                $added += $read->($_, 1) for @group;
            }
            @group = ();
            next;
        }
        $read->($file, 0);
        push @group, $file if $depth > 0;
    }
}

my %made_by_linker = map { $_ => 1 } qw(
    _GLOBAL_OFFSET_TABLE_ _DYNAMIC _PROCEDURE_LINKAGE_TABLE_ __ehdr_start __executable_start
    _etext etext __etext _edata edata _end end __bss_start __dso_handle _TLS_MODULE_BASE_
    __init_array_start __init_array_end __fini_array_start __fini_array_end
    __preinit_array_start __preinit_array_end __GNU_EH_FRAME_HDR __rela_iplt_start __rela_iplt_end
    __TMC_END__);
my %missing;
for my $symbol (keys %own) {
    $missing{$symbol} = 1
        unless exists $defined{$symbol} || $made_by_linker{$symbol} || $defsym{$symbol} || $symbol =~ /^__(?:start|stop)_/;
}
open(my $out, '>', "$log.$$") or die "symbol_probe.pl: cannot write $log.$$: $!\n";
print $out "undefined reference to `$_'\n" for sort keys %missing;
close $out or die "symbol_probe.pl: cannot write $log.$$: $!\n";
rename("$log.$$", $log) or die "symbol_probe.pl: cannot write $log: $!\n";
