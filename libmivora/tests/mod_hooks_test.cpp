// Events, hooks and the replacement of native game functions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mivora/mod_code.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "mivora/rdram.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;

// Order in which record<N> callbacks ran. ModOrdering::SetUp clears it.
std::vector<int> calls;

// Appends its N and overwrites r2 and r4. The tests then check that neither write reaches the
// caller or the next callback.
template <int N>
void record(uint8_t*, mivora_context* ctx) {
    calls.push_back(N);
    ctx->r2 = 0xDEAD; // lost: the next one and the caller see the original registers
    ctx->r4 = 1234;
}

void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// A context with mods a, b, c opened and ordered b, c, a (load positions: a=2, b=0, c=1).
class ModOrdering : public ::testing::Test {
protected:
    // Opens a, b and c in that order, giving indices 0, 1 and 2. mods.json then orders them b, c,
    // a.
    void SetUp() override {
        calls.clear();
        dir = quorix_test::ScratchFolder("mod_hooks_");
        context.register_game("quorix");
        for (const char* id : {"a", "b", "c"}) {
            write_file(dir / id / "mod.json", std::string(R"({"game_id":"quorix","id":")") + id +
                                                  R"(","display_name":"x","version":"1.0.0","authors":[],"minimum_mivora_version":"0.0.0"})");
            std::string param;
            // param receives the error text on failure and stays unused when the result is Good.
            ASSERT_EQ(context.open_mod_from_path(dir / id, param, {}, true), ModOpenError::Good);
        }
        write_file(dir / "mods.json", R"({"mod_order":["b","c","a"]})");
        context.set_mods_config_path(dir / "mods.json");
        // Reads mod_order from the file. Position 2 for a confirms that the order was applied.
        context.load_mods_config();
        ASSERT_EQ(context.get_mod_order_index("a"), 2u);
    }
    // Events and hooks live in tables shared by the process, so they are reset after each test to
    // start the next one empty.
    void TearDown() override {
        reset_events();
        reset_hooks();
    }
    fs::path dir;
    // Each test builds its own ModContext instead of using the shared mod_context.
    ModContext context;
};

TEST_F(ModOrdering, EventCallbacksRunInLoadOrderFromTheCallersRegisters) {
    // Creates events 0 and 1. Only event 1 gets callbacks.
    setup_events(2);
    register_event_callback(1, 0, &record<0>); // mod a, position 2
    register_event_callback(1, 1, &record<1>); // mod b, position 0
    register_event_callback(1, 2, &record<2>); // mod c, position 1
    // Orders each event's callbacks by the context's load positions: b (0), c (1), a (2), giving
    // records 1, 2, 0.
    finish_event_setup(context);
    mivora_context ctx{};
    ctx.r2 = 5;
    ctx.r4 = 6;
    // rdram is null because the record callbacks never touch console RAM.
    mivora_trigger_event(nullptr, &ctx, 1);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(ctx.r2, 5u);
    EXPECT_EQ(ctx.r4, 6u);
    calls.clear();
    mivora_trigger_event(nullptr, &ctx, 0); // no callbacks
    EXPECT_TRUE(calls.empty());
}

TEST_F(ModOrdering, EntryHooksRunInLoadOrderAndReturnHooksInReverse) {
    // Two hook slots. Slot 1 is marked by set_hook_type as a return hook.
    setup_hooks(2);
    set_hook_type(1, true);
    for (size_t slot : {0u, 1u}) {
        register_hook(slot, 0, &record<0>);
        register_hook(slot, 1, &record<1>);
        register_hook(slot, 2, &record<2>);
    }
    // Entry hooks run in load order, b, c, a. The return hook runs reversed, a, c, b, which gives
    // records 0, 2, 1.
    finish_hook_setup(context);
    mivora_context ctx{};
    ctx.r4 = 77;
    run_hook(nullptr, &ctx, 0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(ctx.r4, 77u) << "a hook's register changes do not reach the hooked function";
    calls.clear();
    run_hook(nullptr, &ctx, 1);
    EXPECT_EQ(calls, (std::vector<int>{0, 2, 1}));
}

using EventsDeathTest = ModOrdering;

TEST_F(EventsDeathTest, AnUnknownEventIndexPrintsAndExitsWithStatusOne) {
    // Events 0..5 exist, so 6 is the first index out of range.
    setup_events(6);
    mivora_context ctx{};
    // EXPECT_EXIT runs the call in a child process, so the exit with status 1 ends only that
    // child. The message is matched in its stderr.
    EXPECT_EXIT(mivora_trigger_event(nullptr, &ctx, 6), ::testing::ExitedWithCode(1),
                "event index out of bounds");
}

TEST_F(EventsDeathTest, AHookSlotPastTheTableExitsWithStatusOne) {
    setup_hooks(1);
    mivora_context ctx{};
    // With one slot, slot 1 is past the table.
    EXPECT_EXIT(run_hook(nullptr, &ctx, 1), ::testing::ExitedWithCode(1), "hook slot out of bounds");
}

// ---- return readers --------------------------------------------------------------------------

mivora_func_t* reader = nullptr;
// Copy of the registers the reader left, kept because a hook's own register changes are discarded
// after it runs.
mivora_context reader_result{};
// Gives the reader a fresh context. Any value it returns must come from the hooked function's
// saved results, not from its own registers.
void call_reader(uint8_t* rdram, mivora_context* ctx) {
    mivora_context mine{};
    reader(rdram, &mine);
    reader_result = mine;
}

// Each reader returns the hooked function's v0 narrowed to its width and then zero- or
// sign-extended. For example, s8 of 0x180 keeps 0x80 and extends it to 0xFFFFFFFFFFFFFF80, while
// u16 of ...8001 gives 0x8001.
TEST(ModHookReaders, ReadersSeeTheHookedFunctionsResults) {
    register_hook_exports();
    struct Case {
        const char* name;
        uint64_t v0;
        uint64_t expected;
    };
    const Case cases[] = {
        {"mivorahook_get_return_u16", 0xFFFFFFFFFFFF8001ull, 0x8001},
        {"mivorahook_get_return_s16", 0xFFFFFFFFFFFF8001ull, 0xFFFFFFFFFFFF8001ull},
        {"mivorahook_get_return_u8", 0x1FF, 0xFF},
        {"mivorahook_get_return_s8", 0x180, 0xFFFFFFFFFFFFFF80ull},
        {"mivorahook_get_return_s32", 0x180000000ull, 0xFFFFFFFF80000000ull},
    };
    setup_hooks(1);
    // One slot, with call_reader registered for mod 0. Each run below calls it once with ctx as
    // the hooked function's registers.
    register_hook(0, 0, &call_reader);
    for (const Case& c : cases) {
        reader = mivora::overlays::get_base_export(c.name);
        ASSERT_NE(reader, nullptr) << c.name;
        mivora_context ctx{};
        ctx.r2 = c.v0;
        run_hook(nullptr, &ctx, 0);
        EXPECT_EQ(reader_result.r2, c.expected) << c.name;
    }
    // The s64 reader answers in two registers: the low word 0x11 in r2, and the high word
    // 0x80000000 in r3, sign-extended.
    reader = mivora::overlays::get_base_export("mivorahook_get_return_s64");
    mivora_context ctx{};
    ctx.r2 = 0x11;
    ctx.r3 = 0x80000000u;
    run_hook(nullptr, &ctx, 0);
    EXPECT_EQ(reader_result.r2, 0x11u);
    EXPECT_EQ(reader_result.r3, 0xFFFFFFFF80000000ull);
    reset_hooks();

    mivora_context outside{};
    outside.r2 = 5;
    // After reset_hooks no hook is running, so the reader writes 0 over r2's 5.
    mivora::overlays::get_base_export("mivorahook_get_return_s32")(nullptr, &outside);
    EXPECT_EQ(outside.r2, 0u) << "outside a hook there is nothing to read";
}

// ---- replacements ----------------------------------------------------------------------------

// Native "game functions" long enough to carry the 16-byte jump.
extern "C" __attribute__((noinline, aligned(16))) void game_function_a(uint8_t*, mivora_context* ctx) {
    // The empty asm statements make t opaque to the optimizer, so the multiply and the xor stay
    // real instructions.
    uint64_t t = ctx->r4;
    asm volatile("" : "+r"(t));
    t = t * 3 + 7;
    asm volatile("" : "+r"(t));
    t ^= 0x5555;
    ctx->r2 = t;
    ctx->r3 = t + 1;
}
extern "C" __attribute__((noinline, aligned(16))) void game_function_b(uint8_t*, mivora_context* ctx) {
    uint64_t t = ctx->r4;
    asm volatile("" : "+r"(t));
    t = t * 5 + 11;
    asm volatile("" : "+r"(t));
    t ^= 0x3333;
    ctx->r2 = t;
    ctx->r3 = t + 2;
}
// Sets only r2, to 99, a value neither game function produces for the inputs used: for a0 = 2,
// game_function_a gives (2*3+7) ^ 0x5555 = 0x5558.
void replacement(uint8_t*, mivora_context* ctx) { ctx->r2 = 99; }

// Returns r2 after calling f with a0 in r4.
uint64_t call_native(mivora_func_t* f, uint64_t a0) {
    asm volatile("" : "+r"(f)); // call through the pointer, never inline
    mivora_context ctx{};
    ctx.r4 = a0;
    f(nullptr, &ctx);
    return ctx.r2;
}

// Saves the first bytes, patches, checks the jump encoding, then restores the saved bytes and
// compares them byte for byte.
TEST(ModPatching, TheJumpIsWrittenAndTheExactBytesComeBack) {
    const auto before = read_function_start(&game_function_a);
    const uint64_t normal = call_native(&game_function_a, 2);
    ASSERT_TRUE(patch_func(&game_function_a, &replacement));
    const auto after = read_function_start(&game_function_a);
    // FF 25 is the x86-64 RIP-relative indirect jump. The 8-byte absolute target follows the
    // 4-byte zero displacement, at offset 6.
    EXPECT_EQ(after[0], 0xFF);
    EXPECT_EQ(after[1], 0x25);
    uint64_t target = 0;
    std::memcpy(&target, after.data() + 6, 8);
    EXPECT_EQ(target, reinterpret_cast<uint64_t>(&replacement));
    EXPECT_EQ(call_native(&game_function_a, 2), 99u);
    ASSERT_TRUE(unpatch_func(&game_function_a, before));
    EXPECT_EQ(read_function_start(&game_function_a), before);
    EXPECT_EQ(call_native(&game_function_a, 2), normal);
}

// A code handle whose functions are fixed host functions (the translator is not involved).
class FixedCodeHandle final : public ModCodeHandle {
public:
    // Hands out fixed host functions by index and records what the resolver binds into imports, so
    // tests can call what each mod received.
    explicit FixedCodeHandle(std::vector<mivora_func_t*> funcs) : funcs_(std::move(funcs)) {}
    bool good() override { return true; }
    uint32_t get_api_version() override { return 1; }
    // std::get throws if the resolver passed anything other than a plain function pointer.
    void set_imported_function(size_t i, GenericFunction f) override { imports[i] = std::get<mivora_func_t*>(f); }
    CodeModLoadError populate_reference_symbols(const N64Mivora::Context&, std::string&) override { return CodeModLoadError::Good; }
    uint32_t get_base_event_index() override { return 0; }
    void set_local_section_address(size_t, int32_t) override {}
    GenericFunction get_function_handle(size_t i) override { return funcs_[i]; }
    std::map<size_t, mivora_func_t*> imports;

private:
    std::vector<mivora_func_t*> funcs_;
};

// Offsets from the section's RAM start 0x80000400: game_function_a is at 0x80000410 and
// game_function_b at 0x80000440, each 0x20 bytes long.
FuncEntry section_funcs[] = {
    {&game_function_a, 0x10, 0x20},
    {&game_function_b, 0x40, 0x20},
};
// ROM 0x1000, RAM 0x80000400, size 0x100, two functions. The replacement entries name the section
// by this ROM address.
SectionTableEntry sections[] = {{0x1000, 0x80000400, 0x100, section_funcs, 2, nullptr, 0, 3}};
const int32_t overlay_table[] = {-1};

// Registers the two-function section, then gives each of mods a, b and c a code handle whose
// function 0 is replacement, plus one translated function slot.
class ModReplacement : public ModOrdering {
protected:
    void SetUp() override {
        ModOrdering::SetUp();
        mivora::overlays::register_overlays({sections, 1, 8}, {overlay_table, 1});
        mivora::overlays::init_overlays();
        for (size_t i = 0; i < 3; i++) {
            ModHandle& mod = context.get_opened_mod(i);
            mod.code_handle = std::make_unique<FixedCodeHandle>(std::vector<mivora_func_t*>{&replacement});
            mod.translation_context->functions.resize(1);
        }
    }
    void replace(size_t mod, uint32_t vram, uint32_t flags = 0) {
        // Replaces the mod's function 0 into the function at vram, in the section whose ROM
        // address is 0x1000.
        context.get_opened_mod(mod).translation_context->replacements.push_back({0, 0x1000, vram, flags});
    }
    CodeModLoadError apply(size_t mod, std::string& param) {
        return context.apply_replacements(context.get_opened_mod(mod), {}, param);
    }
};

TEST_F(ModReplacement, ASecondModReplacingTheSameFunctionConflicts) {
    const auto before = read_function_start(&game_function_b);
    // Mods a (index 0) and b (index 1) both target 0x80000440, game_function_b.
    replace(0, 0x80000440);
    replace(1, 0x80000440);
    std::string param;
    ASSERT_EQ(apply(0, param), CodeModLoadError::Good);
    EXPECT_EQ(call_native(&game_function_b, 1), 99u);
    // The second attempt is refused, and param names the mod that already holds the function.
    EXPECT_EQ(apply(1, param), CodeModLoadError::ModConflict);
    EXPECT_EQ(param, "a");
    context.unload_mods();
    EXPECT_EQ(read_function_start(&game_function_b), before) << "unloading restores the exact bytes";
}

TEST_F(ModReplacement, ProtectedAndMissingFunctionsGiveTheirTexts) {
    // 0x80000410 is game_function_a, so mod a's replacement is refused with the text below.
    protect_game_function(0x80000410);
    replace(0, 0x80000410);
    std::string param;
    EXPECT_EQ(apply(0, param), CodeModLoadError::BaseMivoraConflict);
    EXPECT_EQ(param, "Replacement targets a protected game function. Use Quorix's public events.");
    // 0x80000420 lies inside game_function_a rather than at a listed start, so no function is
    // found there.
    replace(1, 0x80000420);
    EXPECT_EQ(apply(1, param), CodeModLoadError::InvalidFunctionReplacement);
    EXPECT_EQ(param, "section: 0x1000 func: 0x80000420");
    context.unload_mods();
}

TEST_F(ModReplacement, ExtendedImportsGetOneShimPerModCarryingItsIndex) {
    static size_t seen_index = 0;
    // The shim passes the importing mod's index as the third argument. seen_index records which
    // mod called.
    mivora::overlays::register_ext_base_export("test_ext_export", [](uint8_t*, mivora_context* ctx, size_t mod_index) {
        seen_index = mod_index;
        ctx->r2 = 1;
    });
    // Mods b and c (indices 1 and 2) import test_ext_export through a dependency named "*".
    for (size_t mod : {1u, 2u}) {
        N64Mivora::Context& tc = *context.get_opened_mod(mod).translation_context;
        tc.dependencies = {"*"};
        tc.dependencies_by_name = {{"*", 0}};
        tc.import_symbols.push_back({{"test_ext_export", N64Mivora::SectionImport, 0, true}, 0});
    }
    std::string param;
    ASSERT_EQ(context.resolve_code_dependencies(context.get_opened_mod(1), 1, {}, param), CodeModLoadError::Good) << param;
    ASSERT_EQ(context.resolve_code_dependencies(context.get_opened_mod(2), 2, {}, param), CodeModLoadError::Good) << param;
    // imports.at(0) holds what the resolver bound for each mod's first import. Different pointers
    // show one shim per mod.
    auto* first = static_cast<FixedCodeHandle*>(context.get_opened_mod(1).code_handle.get())->imports.at(0);
    auto* second = static_cast<FixedCodeHandle*>(context.get_opened_mod(2).code_handle.get())->imports.at(0);
    EXPECT_NE(first, second);
    mivora_context ctx{};
    first(nullptr, &ctx);
    EXPECT_EQ(seen_index, 1u);
    second(nullptr, &ctx);
    EXPECT_EQ(seen_index, 2u);

    // Mod a depends on an id that no opened mod has, so resolution stops with InternalError and
    // names it in param.
    N64Mivora::Context& tc = *context.get_opened_mod(0).translation_context;
    tc.dependencies = {"missing_mod"};
    tc.dependencies_by_name = {{"missing_mod", 0}};
    tc.import_symbols.push_back({{"f", N64Mivora::SectionImport, 0, true}, 0});
    EXPECT_EQ(context.resolve_code_dependencies(context.get_opened_mod(0), 0, {}, param), CodeModLoadError::InternalError);
    EXPECT_EQ(param, "Failed to find import dependency while loading code: missing_mod");
    context.unload_mods();
}

} // namespace
