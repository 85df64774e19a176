// On-screen messages on console RAM: requests with remaps, loads through a cartridge request queue
// kept in the queue's own console records, the bounded wait for a load, activation and steps,
// prompts, and the message box's update and draw. The HUD framework, the text output, sound,
// the camera requests and input locks are recorders (other subsystems); the text pool is real.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/node_pool.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_objects.h"

namespace {
// Log of recorded calls, one formatted line per call in call order; SetUp clears it and tests
// drain it with taken(), so each expectation sees only the calls made since the last drain.
std::vector<std::string> calls;
// The context holds 64-bit registers; the recorders read their arguments from r4 to r7 and keep
// only the low 32 bits.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Up to four values are passed to every format; a format with fewer conversions ignores the rest.
// snprintf cuts a line at 159 characters instead of overrunning the buffer.
void note(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    calls.emplace_back(text);
}
// Hands back the whole log and leaves it empty in one step, so consecutive phases of a test can be
// checked separately.
std::vector<std::string> taken() { return std::exchange(calls, {}); }
// Looks for the byte 0x1F anywhere in the log; only the print recorder copies text bytes from
// console RAM into a log line, so the byte can only come from printed text.
bool printed_arrow(const std::vector<std::string>& log) {
    for (const std::string& c : log) {
        if (c.find('\x1F') != std::string::npos) return true;
    }
    return false;
}
// Whole-line equality, not a substring search: "sound 36" does not match "sound 360".
bool called(const std::vector<std::string>& log, const std::string& what) {
    for (const std::string& c : log) {
        if (c == what) return true;
    }
    return false;
}
// The cartridge: text bytes by ROM address; a stuck queue never finishes its head transfer.
std::map<uint32_t, std::vector<uint8_t>> rom;
// While set, the service routine returns at once, so the head transfer never finishes and its done
// word stays 0.
bool queue_stuck = false;
// Counts every service call, including those that do nothing, so the bounded-wait test can count
// the waiting loop's tries.
int services = 0;
int32_t stick = 0;          // the menu direction the stick gives
uint32_t anchor_phase = 1;  // what the phase test answers
uint32_t found_object = 0;  // what the search by id finds
// Position last given to the text-position routine, stamped onto every later print line.
int32_t text_x = 0, text_y = 0;
} // namespace

// Defines a recorder that only logs its formatted arguments; it sets no return register and
// touches no RAM.
#define RECORD(name, format, ...) \
    QUORIX_TEST_FAKE void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; note(format, __VA_ARGS__); }

// Sound numbers land in the log as "sound N", which tests match exactly.
RECORD(play_sound, "sound %d", r(ctx->r4))
RECORD(func_8003C434, "camera insert %X %d %X", r(ctx->r4), r(ctx->r5), r(ctx->r6))
RECORD(func_8003C584, "camera remove %X %d %d", r(ctx->r4), r(ctx->r5), r(ctx->r6))
RECORD(func_8004E548, "lock %d", r(ctx->r4))
RECORD(func_8004E574, "unlock %d", r(ctx->r4))
QUORIX_TEST_FAKE void func_8004E92C(uint8_t*, mivora_context*) { note("stick repeat reset"); }
// Each recorder's format is the exact text the tests compare against, so changing a format breaks
// lists such as the activation test's expected log.
RECORD(func_80076E58, "layout %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80077774, "size %X %d %d", r(ctx->r4), r(ctx->r5), r(ctx->r6))
RECORD(func_80077498, "framework close %X", r(ctx->r4))
RECORD(func_80076EB0, "animate %X", r(ctx->r4))
RECORD(func_8007529C, "box %X %X", r(ctx->r4), r(ctx->r5))
RECORD(func_80046268, "text set-up %X", r(ctx->r4))
RECORD(func_80046354, "text colour %02X%02X%02X%02X", r(ctx->r4), r(ctx->r5), r(ctx->r6), r(ctx->r7))
RECORD(func_800462E4, "text finish %X", r(ctx->r4))
QUORIX_TEST_FAKE void push_second_heap_state(uint8_t*, mivora_context*) { note("push"); }
// The push and pop lines carry no arguments, so only their order and count can be checked.
QUORIX_TEST_FAKE void pop_second_heap_state(uint8_t*, mivora_context*) { note("pop"); }
// Besides logging, stores the second argument at offset 0x30 of the first, so code that reads that
// word back sees the new value.
QUORIX_TEST_FAKE void func_800775A0(uint8_t* rdram, mivora_context* ctx) {
    note("set state %d", r(ctx->r5));
    mivora::write_u32(rdram, r(ctx->r4) + 0x30, r(ctx->r5));
}
// Answers with anchor_phase, which SetUp sets to 1.
QUORIX_TEST_FAKE void func_80077714(uint8_t*, mivora_context* ctx) { ctx->r2 = anchor_phase; }
// Sign-extends stick into the 64-bit register so a negative direction reads as negative; the
// cursor test sets 1 to move the selection one down.
QUORIX_TEST_FAKE void func_8004EAA0(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(stick)); }
// Clears only the bits given in the second argument from the halfword 0xE bytes into the first,
// leaving the other buttons as they were.
QUORIX_TEST_FAKE void clear_buttons_pressed(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t at = r(ctx->r4) + 0xE;
    mivora::write_u16(rdram, at, static_cast<uint16_t>(mivora::read_u16(rdram, at) & ~r(ctx->r5)));
}
// Logs the id searched for and answers with found_object; it stays 0 unless a test sets it.
QUORIX_TEST_FAKE void func_8008BE8C(uint8_t*, mivora_context* ctx) {
    note("find %d", r(ctx->r5));
    ctx->r2 = found_object;
}
// Same answer as the search above, without a log line.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = found_object; }
// A fixed mix of the two float arguments, f12 * 100 + f14, so a result can be worked out by hand.
QUORIX_TEST_FAKE void func_8009990C(uint8_t*, mivora_context* ctx) { ctx->f0.fl = ctx->f12.fl * 100.0f + ctx->f14.fl; }
// Always answers 8.
QUORIX_TEST_FAKE void func_800464AC(uint8_t*, mivora_context* ctx) { ctx->r2 = 8; }
QUORIX_TEST_FAKE void func_80046318(uint8_t*, mivora_context* ctx) { note("text box %d %d", r(ctx->r4), r(ctx->r5)); }
// Remembers the position for every print that follows until the next call.
QUORIX_TEST_FAKE void func_8004632C(uint8_t*, mivora_context* ctx) {
    text_x = static_cast<int32_t>(r(ctx->r4));
    text_y = static_cast<int32_t>(r(ctx->r5));
}
// The print: one line per string; a reveal counter that runs out stops the string there.
QUORIX_TEST_FAKE void func_800463B4(uint8_t* rdram, mivora_context* ctx) {
    // Arguments: the text's address, an optional word that receives where printing stopped, and an
    // optional reveal counter; 0 means none for either.
    const uint32_t text = r(ctx->r5), stop_out = r(ctx->r6), counter = r(ctx->r7);
    int32_t length = 0;
    while (mivora::read_u8(rdram, text + static_cast<uint32_t>(length)) != 0) length++;
    // With no counter, or a negative budget, the whole string is printed and the counter is left
    // alone.
    int32_t printed = length;
    // Budget rules, traced on "HELLO" (length 5): budget 3 prints "HEL" and zeroes the counter;
    // budget 5 prints all and leaves 0; budget 7 prints all and leaves 2.
    if (counter != 0) {
        const int32_t budget = mivora::read_s32(rdram, counter);
        if (budget >= 0 && budget < length) {
            printed = budget;
            // A budget that runs out mid-string zeroes the counter, so any later string in the
            // same draw prints nothing.
            mivora::write_s32(rdram, counter, 0);
        } else if (budget >= 0) {
            mivora::write_s32(rdram, counter, budget - length);
        }
    }
    std::string shown;
    // Builds the shown text byte by byte from console RAM, stopping at the budget.
    for (int32_t i = 0; i < printed; i++) shown += static_cast<char>(mivora::read_u8(rdram, text + static_cast<uint32_t>(i)));
    char line[128];
    // The log line is "print x,y 'text'" with the last position set; snprintf cuts it at 127
    // characters.
    std::snprintf(line, sizeof line, "print %d,%d '%s'", text_x, text_y, shown.c_str());
    calls.emplace_back(line);
    // The out word gets the address just past the last printed byte, so the caller learns where
    // printing stopped.
    if (stop_out != 0) mivora::write_u32(rdram, stop_out, text + static_cast<uint32_t>(printed));
    // Always reports 1.
    ctx->r2 = 1;
}

// The cartridge request queue over its console records: queue and service as the real one does,
// without the PI (a serviced head transfer copies its bytes and finishes at once).
QUORIX_TEST_FAKE void func_80061B90(uint8_t* rdram, mivora_context* ctx) {
    using namespace quorix::game;
    // A five-slot ring with one slot kept empty: it is full when tail + 1 wraps to head, so at
    // most four requests wait. With head 0 and tail 4, (4 + 1) % 5 is 0 and the request is
    // refused.
    const int32_t tail = mivora::read_s32(rdram, DmaRequest::kTail);
    if ((tail + 1) % 5 == mivora::read_s32(rdram, DmaRequest::kHead)) {
        note("queue refused %X", r(ctx->r4));
        return;
    }
    // Each slot is kSlotSize bytes from kSlots, indexed by the old tail.
    const uint32_t slot = DmaRequest::kSlots + DmaRequest::kSlotSize * static_cast<uint32_t>(tail);
    mivora::write_u32(rdram, slot + DmaRequest::kCartAddress, r(ctx->r4));
    mivora::write_u32(rdram, slot + DmaRequest::kDest, r(ctx->r5));
    mivora::write_u32(rdram, slot + DmaRequest::kSize, r(ctx->r6));
    // The slot keeps the address of the caller's done word; that word is zeroed at once so it
    // reads as not yet done.
    mivora::write_u32(rdram, slot + DmaRequest::kDone, r(ctx->r7));
    mivora::write_u32(rdram, r(ctx->r7), 0);
    // Tail advances modulo 5, wrapping from 4 to 0.
    mivora::write_s32(rdram, DmaRequest::kTail, (tail + 1) % 5);
    // Logs the cartridge address and the byte size, in hex.
    note("queued %X %X", r(ctx->r4), r(ctx->r6));
}
QUORIX_TEST_FAKE void func_80061C18(uint8_t* rdram, mivora_context*) {
    using namespace quorix::game;
    // Counted before any check, so stuck or empty calls count too.
    services++;
    const int32_t head = mivora::read_s32(rdram, DmaRequest::kHead);
    // head equal to tail means the ring is empty.
    if (queue_stuck || head == mivora::read_s32(rdram, DmaRequest::kTail)) return;
    const uint32_t slot = DmaRequest::kSlots + DmaRequest::kSlotSize * static_cast<uint32_t>(head);
    const uint32_t source = mivora::read_u32(rdram, slot + DmaRequest::kCartAddress);
    const uint32_t dest = mivora::read_u32(rdram, slot + DmaRequest::kDest);
    // An address missing from rom gets an empty entry through operator[], so nothing is copied yet
    // completion is still reported.
    const std::vector<uint8_t>& bytes = rom[source];
    mivora::copy_to_console(rdram, dest, bytes);
    // Completion writes the destination address through the slot's done pointer. The bounded-wait
    // test expects an abandoned request's pointer to aim at this slot's own done word, so the
    // report lands there and is overwritten by the next line.
    mivora::write_u32(rdram, mivora::read_u32(rdram, slot + DmaRequest::kDone), dest);
    mivora::write_u32(rdram, slot + DmaRequest::kDone, 0);
    // Head advances modulo 5, freeing the slot for the next request.
    mivora::write_s32(rdram, DmaRequest::kHead, (head + 1) % 5);
    note("transfer done %X", source);
}

namespace {

using namespace quorix::game;
using quorix_test::BigEndianRecord;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kBox = hud::kMessageBox;
// Fixed console RAM addresses for the test's own records; each helper below writes only at these.
constexpr uint32_t kBoxClass = 0x80350000, kLayout = 0x80351000, kPoolBlock = 0x80360000, kIndex = 0x80370000,
                   kController = 0x80371000, kShownFlag = 0x80371100, kSpeaker = 0x80372000, kPlayer = 0x80373000,
                   kReceiver = 0x80374000, kReceiverClass = 0x80374400;
// Four text buffers of 0x200 bytes; free_buffers() counts 4 with nothing held and 3 while one text
// is loading or shown.
constexpr uint32_t kBufferBytes = 0x200, kBuffers = 4;
// Text id N lives at kRomBase + 0x1000 * N, so text 3 is B0203000 and text 4 is B0204000 in the
// logs.
constexpr uint32_t kRomBase = 0xB0200000;
constexpr uint16_t kValid = MessageText::kValid, kToDismiss = MessageText::kToDismiss;
// Converts seconds to clock ticks for set_time and show(); 10 seconds is 468,750,000 ticks.
constexpr uint64_t kTicksPerSecond = 46875000;

// Class-table functions that log their arguments, installed by SetUp.
void slot_show(uint8_t*, mivora_context* ctx) { note("show %X %X", r(ctx->r4), r(ctx->r5)); }
void slot_close(uint8_t*, mivora_context* ctx) { note("close %X", r(ctx->r4)); }
void receiver_message(uint8_t*, mivora_context* ctx) { note("message to %X: %d from %X", r(ctx->r4), r(ctx->r5), r(ctx->r6)); }

// A message text: header fields, then body records.
struct Text {
    // By default a text is valid and must be dismissed; tests make a timed text by dropping
    // kToDismiss.
    uint16_t flags = kValid | kToDismiss;
    // Speed 0 prints the page at once; any other speed reveals it over time.
    int16_t x = 160, y = 120, width = 100, lines = 2, speed = 0;
    uint32_t box_colour = 0x10203040, text_colour = 0xF0E0D0C0;
    // follow_up -1 means "use the text's own id" in bytes(); choices is raised by each choice()
    // call.
    int16_t display_time = 0, follow_up = -1, sound = -1, receiver = -1, dismiss_message = -1, choices = 0;
    BigEndianRecord body;
    // A string record: kind 0, the characters, a NUL, and a pad byte when the body's total length
    // is odd. For "FOUR": 2 + 4 + 1 = 7 bytes, padded to 8.
    Text& string(const std::string& s) {
        body.u16(0);
        for (char c : s) body.u8(static_cast<uint8_t>(c));
        body.u8(0);
        if (body.size() % 2) body.u8(0);
        return *this;
    }
    // A choice record: kind 1, then the choice's kind, value and object, each one halfword.
    Text& choice(int16_t kind, int16_t value, int16_t object) {
        body.u16(1).u16(static_cast<uint16_t>(kind)).u16(static_cast<uint16_t>(value)).u16(static_cast<uint16_t>(object));
        choices++;
        return *this;
    }
    // A page break is just the kind word 2.
    Text& page_break() {
        body.u16(2);
        return *this;
    }
    // A 34-byte header (seven halfwords, two words, seven more halfwords) ending with the body
    // size, then the body. "FOUR" gives 34 + 8 = 42 bytes, rounded by rebuild_index to the 0x30
    // seen in "queued B0204000 30".
    std::vector<uint8_t> bytes(int16_t id) const {
        BigEndianRecord t;
        t.u16(flags).u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y)).u16(static_cast<uint16_t>(width));
        t.u16(static_cast<uint16_t>(lines)).u16(static_cast<uint16_t>(speed)).u32(box_colour).u32(text_colour);
        // A follow-up of -1 is stored as the text's own id.
        t.u16(static_cast<uint16_t>(display_time)).u16(static_cast<uint16_t>(follow_up == -1 ? id : follow_up));
        t.u16(static_cast<uint16_t>(sound)).u16(static_cast<uint16_t>(receiver)).u16(static_cast<uint16_t>(dismiss_message));
        t.u16(static_cast<uint16_t>(choices)).u16(static_cast<uint16_t>(body.size()));
        std::vector<uint8_t> out = t.bytes();
        out.insert(out.end(), body.bytes().begin(), body.bytes().end());
        return out;
    }
};

class Messages : public ::testing::Test {
protected:
    // Every global the recorders use is reset here, because they are shared by all tests; the
    // speed test calls SetUp again for each case.
    void SetUp() override {
        calls.clear();
        rom.clear();
        queue_stuck = false;
        services = 0;
        stick = 0;
        anchor_phase = 1;
        found_object = 0;
        ram.set_f32(0x8001D164, 0.0f);       // revealed at activation
        ram.set_f32(0x8001D168, 1000000.0f); // microseconds per second
        mivora::write_f64(ram, 0x8001D170, 0.5);  // input delay
        mivora::write_f64(ram, 0x8001D178, 1.0);  // dismiss delay
        ram.set_f32(0x8001D180, 0.1f);       // display time unit
        ram.set_f32(0x8001D184, 0.0f);
        ram.set_f32(0x8001D188, 4.0f);       // reveal factor while A is held
        // A leading word of -1 marks an empty slot; loading_id() and current_id() read -1 when
        // nothing is loaded or shown.
        ram.set_words(hud::kMessageQueueState, {0xFFFFFFFF, 0, 0, 0, 0});
        using quorix_test::place_function;
        // Stores each returned word in the box class's slots, so calls through the class table
        // reach the logging functions.
        ram.set_word(kBoxClass + HudElement::kSlotShowFor, place_function(0x80700010, slot_show));
        ram.set_word(kBoxClass + HudElement::kSlotClose, place_function(0x80700014, slot_close));
        // The receiver's first word is its class, whose 0x54 slot logs the message it is sent.
        ram.set_word(kReceiverClass + 0x54, place_function(0x80700054, receiver_message));
        ram.set_word(kReceiver, kReceiverClass);
        ram.set_word(kBox + HudElement::kClass, kBoxClass);
        ram.set_word(kBox + HudElement::kLayout, kLayout);
        // The last two layout words are the box size echoed as "size 800ABB30 110 42" in the
        // activation test.
        ram.set_words(kLayout, {0, 0, 110, 42});
        ram.set_word(kBox + MessageBox::kStep, 0);
        ram.set_word(kBox + HudElement::kState, HudElement::kHidden);
        // All three of the box's slots start empty.
        for (uint32_t slot : {MessageBox::kCurrent, MessageBox::kLoading, MessageBox::kPrompt}) {
            ram.set_words(kBox + slot, {0xFFFFFFFF, 0, 0, 0, 0});
        }
        ram.set_word(game_tables::kMessagePool + NodePool::kBlock, kPoolBlock);
        // Initialises the message pool that request() takes its buffers from.
        Call(ram).args({game_tables::kMessagePool, kBufferBytes, kBuffers}).run(func_8007F3C0);
        ram.set_word(game_tables::kMessageTable, kIndex);
        // Head equal to tail: no requests pending.
        ram.set_word(DmaRequest::kHead, 0);
        ram.set_word(DmaRequest::kTail, 0);
        ram.set_word(menu_words::kPlayerObject, kPlayer);
        // OS clock at 1000 seconds, so show() can backdate stamps by several seconds without
        // wrapping below zero.
        set_time(1000 * kTicksPerSecond);
        set_game_time(100.0f);
        // Also rerun by the remap test before each case.
        Call(ram).run(func_8007A158);
    }
    // Texts 1-9 in the index, each with its own ROM place.
    void add_text(int16_t id, const Text& text) {
        // Stores the encoded text and rewrites the whole index, so adding texts in any order keeps
        // it complete.
        texts[id] = text.bytes(id);
        rebuild_index();
    }
    // Entries go in ascending id order because texts is a std::map; the size is rounded up to 16,
    // e.g. 42 bytes becomes 48.
    void rebuild_index() {
        uint32_t i = 0;
        for (const auto& [id, bytes] : texts) {
            const uint32_t entry = kIndex + MessageTableEntry::kSize * i++;
            const uint32_t address = kRomBase + 0x1000 * static_cast<uint32_t>(id);
            ram.set_half(entry + MessageTableEntry::kValue, static_cast<uint16_t>(id));
            ram.set_half(entry + MessageTableEntry::kByteSize, static_cast<uint16_t>((bytes.size() + 15) & ~15u));
            ram.set_word(entry + MessageTableEntry::kAddress, address);
            rom[address] = bytes;
        }
        // The count word is the number of texts added so far.
        ram.set_word(game_tables::kMessageCount, i);
    }
    void set_time(uint64_t ticks) { mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime, ticks); }
    void set_game_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    // Arguments: the box, the id (-1 is used as a close request), the speaker, 0, and a word the
    // test expects set to 1 once the text is shown.
    void request(int32_t id, uint32_t speaker = 0, uint32_t shown = 0) {
        Call(ram).args({kBox, static_cast<uint32_t>(id), speaker, 0, shown}).run(func_8007A2BC);
    }
    void service() { Call(ram).run(func_80061C18); }
    // dt is passed as the float's raw bits in an integer argument.
    void update(float dt = 0.1f) { Call(ram).args({kBox, kController, f32_bits(dt)}).run(func_8007B308); }
    void draw() { Call(ram).args({kBox}).run(func_8007AD18); }
    void remap(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
        uint32_t i = 0;
        for (auto [from, to] : pairs) {
            ram.set_word(message_remaps::kTable + 8 * i, static_cast<uint32_t>(from));
            ram.set_word(message_remaps::kTable + 8 * i + 4, static_cast<uint32_t>(to));
            i++;
        }
        ram.set_word(message_remaps::kCount, i);
    }
    // Requests, loads and activates a text; the box is then fully shown since `shown_for` seconds.
    void show(int16_t id, double shown_for = 10.0, uint32_t speaker = 0) {
        request(id, speaker);
        service();
        update();
        ram.set_word(kBox + HudElement::kState, HudElement::kShown);
        const uint64_t now = mivora::read_u64(ram, FrameClock::kAddress + FrameClock::kOsTime);
        // For 0.6 seconds the stamp moves back 28,125,000 ticks, past the input delay but not the
        // dismiss delay.
        mivora::write_u64(ram, kBox + HudElement::kStamp, now - static_cast<uint64_t>(shown_for * kTicksPerSecond));
        taken();
    }
    int32_t loading_id() const { return static_cast<int32_t>(ram.word(kBox + MessageBox::kLoading)); }
    int32_t current_id() const { return static_cast<int32_t>(ram.word(kBox + MessageBox::kCurrent)); }
    int32_t step() const { return static_cast<int32_t>(ram.word(kBox + MessageBox::kStep)); }
    // Pops every free buffer and pushes them all back, so counting leaves the same number free.
    int free_buffers() {
        std::vector<uint32_t> popped;
        for (uint32_t b; (b = Call(ram).args({game_tables::kMessagePool}).run(func_8007F524).v0u()) != 0;) popped.push_back(b);
        for (uint32_t b : popped) Call(ram).args({game_tables::kMessagePool, b}).run(func_8007F55C);
        return static_cast<int>(popped.size());
    }
    // Tests use 0x8000 for A and 0x4000 for B.
    void press(uint16_t pressed, uint16_t held = 0) {
        ram.set_half(kController + ControllerState::kPressed, pressed);
        ram.set_half(kController + ControllerState::kHeld, held);
    }

    ConsoleRam ram;
    std::map<int16_t, std::vector<uint8_t>> texts;
};

// Each pair is applied once, in table order: with 5→6 then 6→7, id 5 becomes 6 and then 7;
// reversed, 6→7 misses 5 first and only 5→6 applies, giving 6.
TEST_F(Messages, RemapsApplyInTableOrder) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        int32_t shown;
    };
    for (int16_t id : {5, 6, 7}) add_text(id, Text().string("HELLO"));
    const Case cases[] = {{{{5, 6}, {6, 7}}, 7}, {{{6, 7}, {5, 6}}, 6}};
    for (const Case& c : cases) {
        Call(ram).run(func_8007A158);
        uint32_t i = 0;
        for (auto [from, to] : c.pairs) {
            ram.set_word(message_remaps::kTable + 8 * i, static_cast<uint32_t>(from));
            ram.set_word(message_remaps::kTable + 8 * i + 4, static_cast<uint32_t>(to));
            i++;
        }
        ram.set_word(message_remaps::kCount, i);
        request(5);
        EXPECT_EQ(loading_id(), c.shown);
        // Cancels the load so the next case starts with an empty loading slot.
        Call(ram).args({kBox}).run(func_8007A23C);
    }
}

TEST_F(Messages, RequestWhileLoadingAbandonsTheFirstAfterItsTransfer) {
    add_text(3, Text().string("THREE"));
    add_text(4, Text().string("FOUR"));
    request(3);
    EXPECT_EQ(loading_id(), 3);
    EXPECT_EQ(ram.word(kBox + MessageBox::kLoading + MessageSlot::kBuffer), 0u);
    EXPECT_EQ(free_buffers(), 3);
    taken();
    // Requesting 4 while 3 loads first waits for 3's transfer, then queues 4.
    request(4);
    const std::vector<std::string> log = taken();
    // Only two lines: the finished wait and the new queue entry; no other call is logged.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "transfer done B0203000");
    EXPECT_EQ(log[1], "queued B0204000 30");
    EXPECT_EQ(loading_id(), 4);
    EXPECT_EQ(free_buffers(), 3) << "the first buffer went back to the pool";
}

// Requesting the id already loading logs nothing.
TEST_F(Messages, SameIdUnknownIdAndEmptyPoolChangeNothing) {
    add_text(3, Text().string("THREE"));
    request(3);
    taken();
    request(3);
    EXPECT_TRUE(taken().empty()) << "already loading";
    Call(ram).args({kBox}).run(func_8007A23C);
    request(8);  // not in the index
    EXPECT_EQ(loading_id(), -1);
    EXPECT_EQ(free_buffers(), 4);
    // Takes all four buffers, so the next request finds none.
    for (int i = 0; i < 4; i++) Call(ram).args({game_tables::kMessagePool}).run(func_8007F524);
    request(3);
    EXPECT_EQ(loading_id(), -1) << "no buffer";
}

TEST_F(Messages, RequestTheQueueRefusesIsDroppedWithItsBuffer) {
    add_text(3, Text().string("THREE"));
    // With head 0, a tail of 4 makes the ring full.
    ram.set_word(DmaRequest::kTail, 4);  // four other requests pending
    request(3);
    EXPECT_EQ(loading_id(), -1);
    EXPECT_EQ(free_buffers(), 4);
    EXPECT_TRUE(called(taken(), "queue refused B0203000"));
}

TEST_F(Messages, WaitForAStuckTransferIsBoundedAndUnhooksIt) {
    add_text(3, Text().string("THREE"));
    add_text(4, Text().string("FOUR"));
    request(3);
    queue_stuck = true;
    request(4);
    // The wait gives up after exactly 256 service tries.
    EXPECT_EQ(services, 256);
    // The abandoned transfer no longer reports into the loading slot, which now loads text 4.
    EXPECT_EQ(ram.word(DmaRequest::kSlots + DmaRequest::kDone), DmaRequest::kSlots + DmaRequest::kDone);
    EXPECT_EQ(loading_id(), 4);
    queue_stuck = false;
    // The first service now finishes text 3 into its own slot's done word, not into the loading
    // slot.
    service();
    EXPECT_EQ(ram.word(kBox + MessageBox::kLoading + MessageSlot::kBuffer), 0u) << "text 3 finishing sets nothing";
    service();
    EXPECT_NE(ram.word(kBox + MessageBox::kLoading + MessageSlot::kBuffer), 0u) << "text 4 finishing does";
}

TEST_F(Messages, CancellingWithNothingLoadingDoesNotWait) {
    Call(ram).args({kBox}).run(func_8007A23C);
    EXPECT_EQ(services, 0);
}

// The text's follow-up 9 makes activation add the remap 2→9.
TEST_F(Messages, ActivationSizesCentresAndOpensAMessageToDismiss) {
    Text t;
    t.string("HELLO").string("THERE");
    t.follow_up = 9;
    add_text(2, t);
    request(2, kSpeaker, kShownFlag);
    service();
    taken();
    update();
    const std::vector<std::string> log = taken();
    EXPECT_EQ(current_id(), 2);
    EXPECT_EQ(loading_id(), -1);
    EXPECT_EQ(step(), MessageBox::kStepWaiting);
    // Box 110 x 42 centred on (160, 120) in the safe area's coordinates.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kLayout)), 160 - 18 - 55);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kLayout + 4)), 120 - 14 - 21);
    // The activation calls in the exact order the test expects.
    const std::vector<std::string> expected = {"animate 800ABB30",
                                               "camera remove 8009F098 1 7",
                                               "size 800ABB30 110 42",
                                               "camera insert 8009F098 7 8009F314",
                                               "sound 39",
                                               "lock 4",
                                               "show 800ABB30 0"};
    EXPECT_EQ(log, expected);
    // The player and the speaker are stored 0x284 and 0x288 bytes into the record also named in
    // the camera calls.
    EXPECT_EQ(ram.word(0x8009F098 + 0x284), kPlayer);
    EXPECT_EQ(ram.word(0x8009F098 + 0x288), kSpeaker);
    EXPECT_EQ(ram.word(kShownFlag), 1u);
    EXPECT_EQ(ram.word(message_remaps::kCount), 1u);
    EXPECT_EQ(ram.word(message_remaps::kTable), 2u);
    EXPECT_EQ(ram.word(message_remaps::kTable + 4), 9u);
}

// The remap table holds 32 pairs and its count word follows it: a 33rd pair while all 32 are in
// use is not added, and the count word (where the 33rd pair would land) keeps its value.
TEST_F(Messages, A33rdRemapWhile32AreInUseLeavesTheCountAlone) {
    Text t;
    t.string("HELLO");
    t.follow_up = 9;
    add_text(2, t);
    for (uint32_t i = 0; i < message_remaps::kCapacity; i++) {
        ram.set_word(message_remaps::kTable + 8 * i, 100 + i);
        ram.set_word(message_remaps::kTable + 8 * i + 4, 200 + i);
    }
    // Checks that the count word sits right after 32 eight-byte pairs, so a 33rd pair would
    // overwrite it.
    ASSERT_EQ(message_remaps::kTable + 8 * message_remaps::kCapacity, message_remaps::kCount);
    ram.set_word(message_remaps::kCount, message_remaps::kCapacity);
    // A marker just past the count word, which must survive.
    ram.set_word(message_remaps::kCount + 4, 0x5A5A5A5A);
    request(2);
    service();
    taken();
    update();
    ASSERT_EQ(current_id(), 2);
    EXPECT_EQ(ram.word(message_remaps::kCount), message_remaps::kCapacity);
    EXPECT_EQ(ram.word(message_remaps::kCount + 4), 0x5A5A5A5Au);
    EXPECT_EQ(ram.word(message_remaps::kTable + 8 * 31), 131u);
    EXPECT_EQ(ram.word(message_remaps::kTable + 8 * 31 + 4), 231u);
}

// No kToDismiss flag makes a timed text; its follow-up is its own id, so no remap is recorded.
TEST_F(Messages, TimedTextOpensWithItsSoundAndAddsNoRemapForItsOwnId) {
    Text t;
    t.flags = kValid;
    t.sound = 12;
    add_text(2, t.string("TIMED"));
    request(2);
    service();
    taken();
    update();
    EXPECT_EQ(step(), MessageBox::kStepTimed);
    EXPECT_TRUE(called(taken(), "sound 12"));
    EXPECT_EQ(ram.word(message_remaps::kCount), 0u);
}

// While text 2 is being read, a timed text and an invalid text are both dropped with their
// buffers; only text 2 keeps one, hence 3 free.
TEST_F(Messages, TimedTextArrivingWhileThePlayerReadsIsDiscarded) {
    Text timed;
    timed.flags = kValid;
    add_text(2, Text().string("READ ME"));
    add_text(3, timed.string("TIMED"));
    Text invalid;
    invalid.flags = 0;
    add_text(4, invalid.string("BAD"));
    show(2);
    for (int16_t id : {3, 4}) {
        request(id);
        service();
        update();
        EXPECT_EQ(current_id(), 2) << id;
        EXPECT_EQ(loading_id(), -1) << id;
        EXPECT_EQ(free_buffers(), 3) << id;
    }
    // A new text to dismiss replaces the one being read, still holding one buffer.
    add_text(5, Text().string("REPLACES"));
    request(5);
    service();
    update();
    EXPECT_EQ(current_id(), 5) << "a message to dismiss replaces it";
    EXPECT_EQ(free_buffers(), 3);
}

TEST_F(Messages, RevealSpeedZeroPrintsThePageAtOnce) {
    struct Case {
        int16_t speed;
        int32_t revealing;
        std::string printed;
    };
    // At speed 10 the revealed count starts at 0, so the print gets a budget of 0 and shows ''.
    const Case cases[] = {{0, 0, "print 5,5 'HELLO'"}, {10, 1, "print 5,5 ''"}};
    for (const Case& c : cases) {
        SetUp();
        Text t;
        t.speed = c.speed;
        add_text(2, t.string("HELLO"));
        show(2);
        EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kRevealing)), c.revealing) << c.speed;
        draw();
        EXPECT_TRUE(called(taken(), c.printed)) << c.speed;
        EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kRevealing)), c.revealing) << c.speed;
    }
}

TEST_F(Messages, RevealGrowsWithTimeFasterWhileAIsHeldAndEndsWhenThePageIsOut) {
    Text t;
    t.speed = 10;
    add_text(2, t.string("HELLO"));
    // Shown 0 seconds ago: still inside the input delay.
    show(2, 0.0);  // input not yet read
    press(0, 0x8000);
    update(0.5f);
    // Speed 10 for 0.5 s reveals 10 * 0.5 = 5 characters; held A before the delay adds no
    // speed-up.
    EXPECT_FLOAT_EQ(ram.f32(kBox + MessageBox::kRevealed), 5.0f) << "A held before the input delay counts once";
    show(2, 10.0);
    ram.set_f32(kBox + MessageBox::kRevealed, 5.0f);
    const uint32_t page = ram.word(kBox + MessageBox::kPageStart);
    press(0x8000, 0x8000);
    update(0.5f);
    // Past the delay, held A multiplies by 4: 5 + 10 * 0.5 * 4 = 25.
    EXPECT_FLOAT_EQ(ram.f32(kBox + MessageBox::kRevealed), 25.0f);
    EXPECT_EQ(ram.half(kController + ControllerState::kPressed), 0) << "A while revealing is consumed";
    EXPECT_EQ(ram.word(kBox + MessageBox::kPageStart), page);
    EXPECT_FALSE(called(taken(), "sound 36"));
    draw();
    // 25 is at least the page's 5 characters, so the whole page prints and revealing ends.
    EXPECT_TRUE(called(taken(), "print 5,5 'HELLO'"));
    EXPECT_EQ(ram.word(kBox + MessageBox::kRevealing), 0u);
}

// The cursor shows when the half-second count since the step began is even: 0.2 s gives 0, 0.7 s
// gives 1, 1.1 s gives 2.
TEST_F(Messages, CursorShowsInEvenHalfSecondsOnTheSelectedChoice) {
    Text t;
    t.string("PICK").choice(0, 7, -1).choice(1, 44, 3);
    add_text(2, t);
    show(2);
    const float step_time = ram.f32(kBox + MessageBox::kStepTime);
    struct Case {
        float since;
        bool cursor;
    };
    for (const Case& c : {Case{0.2f, true}, Case{0.7f, false}, Case{1.1f, true}}) {
        set_game_time(step_time + c.since);
        draw();
        const std::vector<std::string> log = taken();
        EXPECT_EQ(called(log, "print 5,21 '\"'"), c.cursor) << c.since;
        EXPECT_FALSE(printed_arrow(log)) << "no page arrow on a page with choices";
    }
    // The first, selected choice's value 7 is the next message.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kNextMessage)), 7);
    stick = 1;
    update();
    draw();
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kSelected)), 1);
    // Choice 1 has kind 1: no next message, but its value 44 and object 3 become the dismiss
    // message and receiver.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kNextMessage)), -1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kDismissMessage)), 44);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kDismissReceiver)), 3);
    update();
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kSelected)), 1) << "not beyond the last choice";
}

// One line per page puts each string on its own page.
TEST_F(Messages, PagesTurnOnAAndTheLastOneDismissesAfterTheDelay) {
    Text t;
    t.lines = 1;
    t.dismiss_message = 21;
    t.receiver = 5;
    t.string("ONE").string("TWO");
    add_text(2, t);
    // 0.2 s is inside the 0.5 s input delay, so A is left unconsumed.
    show(2, 0.2);
    draw();
    const uint32_t second = ram.word(kBox + MessageBox::kNextPage);
    ASSERT_NE(second, 0u);
    press(0x8000);
    update();
    EXPECT_EQ(ram.half(kController + ControllerState::kPressed), 0x8000) << "left for later during the input delay";
    // 0.6 s is past the input delay but not the 1.0 s dismiss delay.
    show(2, 0.6);
    draw();
    press(0x8000);
    update();
    EXPECT_EQ(ram.half(kController + ControllerState::kPressed), 0) << "consumed";
    EXPECT_EQ(ram.word(kBox + MessageBox::kPageStart), second);
    taken();
    draw();
    const std::vector<std::string> last_page = taken();
    EXPECT_TRUE(called(last_page, "print 5,5 'TWO'"));
    EXPECT_TRUE(printed_arrow(last_page)) << "steadily on the last page";
    EXPECT_EQ(ram.word(kBox + MessageBox::kNextPage), 0u);
    // The page turn restarted the delays: A now does nothing until the dismiss delay has passed.
    press(0x8000);
    update();
    EXPECT_FALSE(called(taken(), "sound 36"));
    // 2.0 s is past both delays.
    show(2, 2.0);
    // Puts the box back on the second, last page before dismissing.
    ram.set_word(kBox + MessageBox::kPageStart, second);
    draw();
    found_object = kReceiver;
    press(0x8000);
    update();
    const std::vector<std::string> log = taken();
    EXPECT_TRUE(called(log, "sound 36"));
    EXPECT_TRUE(called(log, "close 800ABB30"));
    // Dismissal looks up the receiver by its id 5 and sends it message 21 from the box.
    EXPECT_TRUE(called(log, "find 5"));
    EXPECT_TRUE(called(log, "message to 80374000: 21 from 800ABB30"));
}

// A kind-0 choice with value 3 requests text 3 instead of dismissing, so no dismiss sound is
// logged.
TEST_F(Messages, ChosenNextMessageIsRequestedInsteadOfDismissing) {
    Text t;
    t.string("GO ON").choice(0, 3, -1);
    add_text(2, t);
    add_text(3, Text().string("NEXT"));
    show(2, 2.0);
    draw();
    press(0x8000);
    update();
    EXPECT_EQ(loading_id(), 3);
    EXPECT_FALSE(called(taken(), "sound 36"));
}

TEST_F(Messages, TimedMessageClosesAfterItsDisplayTime) {
    Text t;
    t.flags = kValid;
    // 20 units of 0.1 s give 2.0 s: at 1.9 s the box stays, at 2.1 s it closes.
    t.display_time = 20;  // 2 seconds
    add_text(2, t.string("BRIEF"));
    show(2);
    const float start = ram.f32(kBox + MessageBox::kStepTime);
    set_game_time(start + 1.9f);
    update();
    EXPECT_FALSE(called(taken(), "close 800ABB30"));
    set_game_time(start + 2.1f);
    update();
    EXPECT_TRUE(called(taken(), "close 800ABB30"));
}

TEST_F(Messages, PromptOpensOnBAndIsWithdrawnWithoutIt) {
    add_text(6, Text().string("SIGN"));
    // Sets up a prompt for text 6 rather than requesting it.
    Call(ram).args({kBox, 6, kSpeaker, 0, 0}).run(func_8007A568);
    EXPECT_EQ(step(), MessageBox::kStepPrompt);
    // B pressed during the prompt requests text 6, consumes B and empties the prompt slot.
    press(0x4000);
    Call(ram).args({kBox, kController}).run(func_8007B7A0);
    EXPECT_EQ(loading_id(), 6);
    EXPECT_EQ(ram.half(kController + ControllerState::kPressed), 0);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBox + MessageBox::kPrompt)), -1);
    Call(ram).args({kBox}).run(func_8007A23C);
    Call(ram).args({kBox, 6, kSpeaker, 0, 0}).run(func_8007A568);
    // Without B the prompt is withdrawn and the step returns to none.
    press(0);
    Call(ram).args({kBox, kController}).run(func_8007B7A0);
    EXPECT_EQ(step(), MessageBox::kStepNone);
}

TEST_F(Messages, CloseRequestClosesATimedBoxOrAbandonsALoad) {
    Text t;
    t.flags = kValid;
    add_text(2, t.string("TIMED"));
    // -1 is a close request; with nothing loading and no timed box it does nothing.
    request(-1);
    EXPECT_TRUE(taken().empty()) << "nothing loading and not timed";
    request(2);
    taken();
    // Closing during a load drops it and returns its buffer, leaving all 4 free.
    request(-1);
    EXPECT_EQ(loading_id(), -1);
    EXPECT_TRUE(called(taken(), "close 800ABB30"));
    EXPECT_EQ(free_buffers(), 4);
    show(2);
    request(-1);
    EXPECT_TRUE(called(taken(), "close 800ABB30"));
}

TEST_F(Messages, BusyAndAnchorTests) {
    Text timed;
    timed.flags = kValid;
    add_text(2, Text().string("READ"));
    add_text(3, timed.string("TIMED"));
    // Not busy with nothing loading or shown.
    EXPECT_EQ(Call(ram).args({kBox}).run(func_8007A92C).v0(), 0);
    request(2);
    EXPECT_EQ(Call(ram).args({kBox}).run(func_8007A92C).v0(), 1) << "loading";
    Call(ram).args({kBox}).run(func_8007A23C);
    show(2);
    EXPECT_EQ(Call(ram).args({kBox}).run(func_8007A92C).v0(), 1) << "reading";
    // The test expects 0 while a message to dismiss is shown, 1 for a timed one, and 0 again once
    // the menu panel's state is 2.
    EXPECT_EQ(Call(ram).args({kBox, 0x800ABA90}).run(func_8007A958).v0(), 0) << "a message to dismiss";
    Call(ram).args({kBox}).run(func_8007A5CC);
    show(3);
    EXPECT_EQ(Call(ram).args({kBox, 0x800ABA90}).run(func_8007A958).v0(), 1);
    ram.set_word(MenuPanel::kAddress + HudElement::kState, 2);
    EXPECT_EQ(Call(ram).args({kBox, 0x800ABA90}).run(func_8007A958).v0(), 0) << "while the screen fades";
}

TEST_F(Messages, HidingTheBoxDropsTheMessageAndAnyLoad) {
    add_text(2, Text().string("READ"));
    add_text(3, Text().string("NEXT"));
    show(2);
    request(3);
    // Hiding drops the shown message and the pending load, frees both buffers and unlocks input.
    Call(ram).args({kBox, 0}).run(func_8007AA58);
    EXPECT_EQ(current_id(), -1);
    EXPECT_EQ(loading_id(), -1);
    EXPECT_EQ(step(), MessageBox::kStepNone);
    EXPECT_EQ(free_buffers(), 4);
    const std::vector<std::string> log = taken();
    EXPECT_TRUE(called(log, "unlock 4"));
    EXPECT_TRUE(called(log, "set state 0"));
}

// Sends the first choice's value 30 to the object found for id 8, and the box goes on waiting.
TEST_F(Messages, ActingOnChoicesSendsTheFirstAndGoesOnWaiting) {
    Text t;
    t.string("SKIP").choice(1, 30, 8);
    add_text(2, t);
    show(2);
    found_object = kReceiver;
    Call(ram).args({kBox}).run(func_8007B198);
    const std::vector<std::string> log = taken();
    EXPECT_TRUE(called(log, "message to 80374000: 30 from 800ABB30"));
    EXPECT_EQ(step(), MessageBox::kStepWaiting);
}

// A request made on the press-start page loads nothing.
TEST_F(Messages, NoMessagesOnThePressStartPage) {
    add_text(2, Text().string("READ"));
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, MenuPanel::kPressStart);
    request(2);
    EXPECT_EQ(loading_id(), -1);
}

} // namespace
