// The game modes and the menu panel: page layouts, the HUD sets, the panel's class routines,
// the scene hook, the per-frame update (pause, file select, erase, world screen, title
// time-outs, quit) and the game-flow routines, against recording stand-ins of the HUD, sound,
// save and world code.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

// What the stand-ins saw, in order, as short text lines ("sound 37", "slot14 800ABD50", ...).
std::vector<std::string> events;
int32_t any_progress = 1;     // func_800425B4
int32_t vertical_step = 0;    // func_8004EAA0
int32_t horizontal_step = 0;  // func_8004E938
uint32_t controlled_actor = 0;
uint32_t visited_flag = 0;    // func_80042A50

uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Formats up to three words into a 96-byte buffer and appends the line; snprintf cuts longer text
// short rather than overrun it, and arguments past the format's conversions are ignored. A %d
// conversion shows 0xFFFFFFFF as -1, which is how "song 13 -1" and "request 7 -1 3" appear.
void log(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    events.emplace_back(text);
}

} // namespace

#define RECORD(name, format, ...) \
    QUORIX_TEST_FAKE void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; log(format, __VA_ARGS__); }
#define RECORD0(name, text) \
    QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) { events.emplace_back(text); }

// Each recorded line is what the tests compare against; for example func_800775A0 called with r4 =
// 0x800ABC90 and r5 = 0 logs "common state 800ABC90 0". play_sound logs r4, r6 and r7 and leaves
// r5 out.
RECORD(func_80075884, "layout %X", r(ctx->r4))
RECORD(func_800775A0, "common state %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_800774DC, "common dismiss %X", r(ctx->r4))
RECORD(func_80076C64, "cursor %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80078170, "scene state %X %d", r(ctx->r4), r(ctx->r5))
RECORD(play_sound, "sound %X %d %d", r(ctx->r4), r(ctx->r6), r(ctx->r7))
RECORD(MusStop, "musstop %d %d", r(ctx->r4), r(ctx->r5))
RECORD(func_800912A4, "song %d %d", r(ctx->r4), r(ctx->r5))
RECORD0(func_80091024, "music on")
RECORD0(func_80091054, "music off")
RECORD(func_8007F368, "clock %X %d", r(ctx->r4), r(ctx->r5))
RECORD0(func_8007F378, "reload")
RECORD(func_80074C88, "rumble %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_8008C590, "detach %X %X", r(ctx->r4), r(ctx->r5))
RECORD(func_8008CB60, "walk begin %X", r(ctx->r4))
RECORD(func_8008CB68, "walk end %X", r(ctx->r4))
RECORD0(func_8002A780, "max health")
RECORD(func_8002A86C, "health %d %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80076EB0, "common update %X %X", r(ctx->r4), r(ctx->r5))
RECORD(func_80041AD0, "load %d", r(ctx->r4))
RECORD0(func_80041A54, "clear progress")
RECORD(func_80041F08, "fresh %d", r(ctx->r4))
RECORD0(func_80043EF0, "save")
RECORD0(func_8004E92C, "nav reset")
RECORD(func_8004E548, "lock %d", r(ctx->r4))
RECORD(func_8004E574, "unlock %d", r(ctx->r4))

QUORIX_TEST_FAKE void func_80075348(uint8_t* rdram, mivora_context* ctx) {
    // Fills r5 entries of 16 bytes from r4 with image -1, x 0, y 0 and lit 1, the same four fields
    // the MenuRam accessors image, x, y and lit read at +0, +4, +8 and +12.
    for (uint32_t i = 0; i < r(ctx->r5); i++) {
        const uint32_t e = r(ctx->r4) + 16 * i;
        mivora::write_u32(rdram, e, 0xFFFFFFFF);
        mivora::write_u32(rdram, e + 4, 0);
        mivora::write_u32(rdram, e + 8, 0);
        mivora::write_u32(rdram, e + 12, 1);
    }
}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t* rdram, mivora_context* ctx) {
    // Logs r4, r5 and the word at sp + 16, where the o32 calling convention puts a fifth argument;
    // closing the pause logs "message 800ABB30 12 7" this way.
    log("message %X %d %d", r(ctx->r4), r(ctx->r5), mivora::read_u32(rdram, r(ctx->r29) + 16));
}
QUORIX_TEST_FAKE void func_80078244(uint8_t*, mivora_context* ctx) {
    // r6 carries a float's bits; it is logged times ten and truncated, so 1.0 logs as 10 and 0.3
    // as 3.
    log("request %d %d %d", r(ctx->r4), r(ctx->r5), static_cast<uint32_t>(std::bit_cast<float>(r(ctx->r6)) * 10));
}
// Takes its argument from f12 and logs it truncated: 42.0 logs "add time 42".
QUORIX_TEST_FAKE void func_80042474(uint8_t*, mivora_context* ctx) { log("add time %d", static_cast<uint32_t>(ctx->f12.fl)); }
QUORIX_TEST_FAKE void func_800425B4(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(any_progress); }
QUORIX_TEST_FAKE void func_80042A50(uint8_t*, mivora_context* ctx) { ctx->r2 = visited_flag; }
// Sign-extended so that a step of -1 reads as a negative 64-bit register, as a 32-bit result would
// be held.
QUORIX_TEST_FAKE void func_8004EAA0(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(vertical_step)); }
QUORIX_TEST_FAKE void func_8004E938(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(horizontal_step)); }
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(controlled_actor))); }
// The objects GameFlow builds keep their class id in their first word, so this answers 1 only when
// that word equals r5.
QUORIX_TEST_FAKE void func_80050840(uint8_t* rdram, mivora_context* ctx) {
    ctx->r2 = mivora::read_u32(rdram, r(ctx->r4)) == r(ctx->r5) ? 1 : 0;  // the test's objects hold their class id
}
// Clears the r5 bits from the halfword at r4 + 0x0E and logs the mask; clearing START logs "clear
// 1000".
QUORIX_TEST_FAKE void clear_buttons_pressed(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t pressed = r(ctx->r4) + 0x0E;
    mivora::write_u16(rdram, pressed, static_cast<uint16_t>(mivora::read_u16(rdram, pressed) & ~r(ctx->r5)));
    log("clear %X", r(ctx->r5));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kPanel = MenuPanel::kAddress;
// kClass is the one class record every HUD element is pointed at; kSlotFunctions is where the slot
// recorders are registered; kImages holds the planted image records.
constexpr uint32_t kClass = 0x80400000, kStyle = 0x80400100, kController = 0x80400200, kImages = 0x80401000;
constexpr uint32_t kSlotFunctions = 0x81F00000;
// Button masks as the tests write them into the controller's pressed and held halfwords.
constexpr uint32_t kA = 0x8000, kB = 0x4000, kStart = 0x1000;

// Every HUD element's class points at one record whose slots log their element.
template <uint32_t Slot>
void slot_recorder(uint8_t*, mivora_context* ctx) {
    // Logs the slot and its element (r4); slot 0x20 adds r5 in decimal and slot 0x10 in hex, e.g.
    // "slot20 800ABDA8 0". Other slots' formats have two conversions, so r5 is dropped.
    log(Slot == 0x20 ? "slot%X %X %d" : Slot == 0x10 ? "slot%X %X %X" : "slot%X %X", Slot, r(ctx->r4), r(ctx->r5));
}

struct MenuRam : ConsoleRam {
    // The globals outlive each test, so building a MenuRam clears them first; the registration and
    // class slots then make a call through any HUD element's class slot land in a recorder.
    MenuRam() {
        events.clear();
        any_progress = 1;
        vertical_step = horizontal_step = 0;
        controlled_actor = 0;
        visited_flag = 0;
        // recorders[i] pairs with offsets[i]; the two arrays must stay in the same order.
        mivora_func_t* const recorders[] = {slot_recorder<0x08>, slot_recorder<0x10>, slot_recorder<0x14>,
                                            slot_recorder<0x18>, slot_recorder<0x20>};
        const uint32_t offsets[] = {0x08, 0x10, 0x14, 0x18, 0x20};
        for (int i = 0; i < 5; i++) {
            const uint32_t at = kSlotFunctions + 4 * offsets[i];
            // The int32 cast turns an address at 0x81F00000 and above into a negative value; the
            // class slot then holds the same address so a call through it finds the recorder.
            mivora::overlays::add_loaded_function(static_cast<int32_t>(at), recorders[i]);
            set_word(kClass + offsets[i], at);
        }
        // Eleven elements, the panel among them, each with kClass as its first word.
        for (uint32_t element : {0x800ABB30u, 0x800ABBF0u, 0x800ABC40u, kPanel, 0x800ABD00u, 0x800ABD50u, 0x800ABDA8u,
                                 0x800ABE00u, 0x800ABE58u, 0x800ABAE0u, 0x800ABA90u}) {
            set_word(element, kClass);
        }
        set_word(kPanel + HudElement::kStyle, kStyle);
        // A page of -1 matches none, so the first lay_out always lays out; -1 is also the "nothing
        // saved" value the closing path restores.
        set_word(kPanel + MenuPanel::kPage, 0xFFFFFFFF);
        set_word(kPanel + MenuPanel::kSavedMessage, 0xFFFFFFFF);
        // Images 0-66: a material whose texture array (at +0x30) names its frame-0 texture record
        // (at +0x34); width 10 + n, height 20 + n.
        for (uint32_t n = 0; n < 67; n++) {  // the table ends where the scene request begins
            // Image n sits 0x40 bytes after image n - 1 and is 10 + n wide and 20 + n high, so
            // image 61 is 71 x 81 and image 62 is 72 x 82; the test expectations are built from
            // these sizes.
            const uint32_t record = kImages + 0x40 * n;
            set_word(HudImage::kTable + 4 * n, record);
            set_word(record + MaterialRecord::kTextures, record + 0x30);
            set_word(record + 0x30, record + 0x34);
            set_half(record + 0x34 + TextureRecord::kWidth, static_cast<uint16_t>(10 + n));
            set_half(record + 0x34 + TextureRecord::kHeight, static_cast<uint16_t>(20 + n));
        }
        // The three pause items; the current group 2 becomes the world screen's cursor when that
        // page is laid out.
        set_words(menu_words::kPauseImages, {33, 34, 35});
        set_word(progress::kCurrentGroup, 2);
    }
    // Reads a word as signed so -1 fields compare as -1.
    int32_t s(uint32_t address) const { return static_cast<int32_t>(word(address)); }
    int32_t page() const { return s(kPanel + MenuPanel::kPage); }
    int32_t cursor() const { return s(kPanel + MenuPanel::kCursor); }
    // Each laid-out entry is 16 bytes: image, x, y and lit.
    int32_t image(int i) const { return s(MenuPanel::kEntries + 16 * i); }
    int32_t x(int i) const { return s(MenuPanel::kEntries + 16 * i + 4); }
    int32_t y(int i) const { return s(MenuPanel::kEntries + 16 * i + 8); }
    int32_t lit(int i) const { return s(MenuPanel::kEntries + 16 * i + 12); }
    void lay_out(int32_t page) { Call(*this).args({kPanel, static_cast<uint32_t>(page)}).run(func_800625D8); }
    // Resets the page to -1 first because lay_out leaves an unchanged page alone.
    void force(int32_t page) {
        set_word(kPanel + MenuPanel::kPage, 0xFFFFFFFF);
        lay_out(page);
    }
    // The step is passed as a float's bits in a word argument; events are cleared just before the
    // call so each test sees one frame's log.
    void update(int32_t state, uint16_t pressed, uint16_t held = 0, float step = 1.0f / 30) {
        set_word(kPanel + HudElement::kState, static_cast<uint32_t>(state));
        set_half(kController + ControllerState::kPressed, pressed);
        set_half(kController + ControllerState::kHeld, held);
        events.clear();
        Call(*this).args({kPanel, kController, std::bit_cast<uint32_t>(step)}).run(func_80062A94);
    }
    bool saw(const std::string& line) const { return std::find(events.begin(), events.end(), line) != events.end(); }
};

// Joins lines, each ending in a newline, so a whole call sequence compares as one string.
std::string all(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(MenuLayout, SamePageChangesNothingUnlessForced) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kPause);
    ASSERT_EQ(ram.page(), 4);
    // A hand-written image that only a real layout would overwrite: it survives the same-page call
    // and is replaced by 33 after force.
    ram.set_word(MenuPanel::kEntries, 77);
    ram.lay_out(MenuPanel::kPause);
    EXPECT_EQ(ram.image(0), 77);
    ram.force(MenuPanel::kPause);
    EXPECT_EQ(ram.image(0), 33);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kPendingPage), 4);
}

// The presence bits are the byte the controller set-up writes: bit 0 is controller 1, and the
// bytes after it (other records of the game) say nothing about it.
TEST(MenuLayout, PressStartPromptFollowsTheController) {
    for (uint8_t presence : {0x00, 0x01, 0x0E, 0x0F}) {
        MenuRam ram;
        // The word write fills the neighbouring bytes; set_byte then puts the tested value into
        // the presence byte alone.
        ram.set_word(menu_words::kControllerPresence, 0x00FFFFFF);
        ram.set_byte(menu_words::kControllerPresence, presence);
        ram.lay_out(MenuPanel::kPressStart);
        // Bit 0 set (0x01, 0x0F) picks image 62; 0x00 and 0x0E pick 63. For 62: x = (284 - 72) / 2
        // = 106 and y = 210 - 82 = 128.
        const int32_t prompt = (presence & 1) ? 62 : 63;
        EXPECT_EQ(ram.image(1), prompt);
        EXPECT_EQ(ram.x(1), (284 - (10 + prompt)) / 2);
        EXPECT_EQ(ram.y(1), 210 - (20 + prompt));
        EXPECT_EQ(ram.image(0), 61);
        EXPECT_EQ(ram.x(0), (284 - 71) / 2);
        EXPECT_EQ(ram.word(menu_words::kPressStart), 1u);
        EXPECT_EQ(ram.word(kPanel + HudElement::kCount), 2u);
    }
    // Without image records the prompt sits at the middle and at 210.
    MenuRam ram;
    // MenuRam sets no presence, so the prompt is image 63; with its record zeroed its size counts
    // as 0: x = 284 / 2 = 142, y = 210.
    ram.set_word(HudImage::kTable + 4 * 63, 0);
    ram.lay_out(MenuPanel::kPressStart);
    EXPECT_EQ(ram.x(1), 142);
    EXPECT_EQ(ram.y(1), 210);
}

TEST(MenuLayout, FileSelectAndEraseConfirmation) {
    MenuRam ram;
    ram.set_word(kPanel + MenuPanel::kCursor, 1);
    ram.lay_out(MenuPanel::kFileSelect);
    EXPECT_EQ((std::vector<int32_t>{ram.image(0), ram.image(1), ram.image(2)}), (std::vector<int32_t>{64, 65, 66}));
    EXPECT_EQ((std::vector<int32_t>{ram.lit(0), ram.lit(1), ram.lit(2)}), (std::vector<int32_t>{0, 1, 0}));
    // Image 64 is 74 wide and 65 is 75 wide: x(1) = 74 / 3 = 24 and x(2) = 24 + 75 / 2 = 61 in
    // integer division.
    EXPECT_EQ(ram.x(1), 74 / 3);
    EXPECT_EQ(ram.y(1), 84);
    EXPECT_EQ(ram.x(2), 74 / 3 + 75 / 2);
    ram.lay_out(MenuPanel::kEraseConfirm);
    // The erase confirmation keeps only the middle entry; the others hold image -1.
    EXPECT_EQ((std::vector<int32_t>{ram.image(0), ram.image(1), ram.image(2)}), (std::vector<int32_t>{-1, 65, -1}));
}

TEST(MenuLayout, PauseWorldScreenAndQuit) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kPause);
    EXPECT_EQ(ram.x(0), 80);
    // Images 33 and 34 are 43 and 44 wide; (43 - 44) / 2 truncates to 0, so both sit at x 80, and
    // y(1) = 14 + 53 (image 33's height) + 3 = 70.
    EXPECT_EQ(ram.x(1), (43 - 44) / 2 + 80);
    EXPECT_EQ(ram.y(0), 14);
    EXPECT_EQ(ram.y(1), 14 + 53 + 3);
    EXPECT_EQ(ram.word(kStyle + HudStyle::kWord18), 0u);
    ram.lay_out(MenuPanel::kWorldScreen);
    EXPECT_EQ(ram.image(0), 44);
    EXPECT_EQ(ram.cursor(), 2);
    ram.lay_out(MenuPanel::kQuitConfirm);
    EXPECT_EQ(ram.image(0), 36);
    // Image 36 is 46 wide and image 34 is 54 high: x = (44 - 46) / 2 + 80 = 79, y = 54 + 14 = 68.
    EXPECT_EQ(ram.x(0), (44 - 46) / 2 + 80);
    EXPECT_EQ(ram.y(0), 54 + 14);
}

TEST(MenuClass, HidingReturnsToTheFirstPauseItem) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kWorldScreen);
    ram.set_word(kPanel + HudElement::kState, 2);
    // Hiding (r5 = 0) from state 2 goes back to the pause page at item 0 and turns the music off;
    // showing (r5 = 1) from state 0 logs exactly the three lines checked below.
    Call(ram).args({kPanel, 0}).run(func_80062550);
    EXPECT_EQ(ram.page(), 4);
    EXPECT_EQ(ram.cursor(), 0);
    EXPECT_TRUE(ram.saw("music off"));
    EXPECT_EQ(events.back(), "common state 800ABC90 0");
    events.clear();
    ram.set_word(kPanel + HudElement::kState, 0);
    Call(ram).args({kPanel, 1}).run(func_80062550);
    EXPECT_EQ(all(events), "music on\nnav reset\ncommon state 800ABC90 1\n");
}

TEST(MenuClass, PendingGroupShowsOnTheWorldScreen) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kWorldScreen);
    // The pending cursor is taken on show; image 44 at cursor 2 and 47 at cursor 5 follow one
    // image per group.
    ram.set_word(kPanel + MenuPanel::kPendingCursor, 5);
    Call(ram).args({kPanel}).run(func_800623B4);
    EXPECT_EQ(ram.cursor(), 5);
    EXPECT_EQ(ram.image(0), 47);
    // The world screen's refresh follows.
    EXPECT_TRUE(ram.saw("slot18 800ABE00"));
}

TEST(MenuClass, HudSetOfTheTitleTakesEveryElementDown) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kTitle);
    events.clear();
    // Slot 0x20 with 0 on ten elements in a fixed order; the panel itself is not among them.
    Call(ram).run(func_80061ED0);
    EXPECT_EQ(all(events),
              "slot20 800ABDA8 0\nslot20 800ABD50 0\nslot20 800ABD00 0\nslot20 800ABC40 0\nslot20 800ABBF0 0\n"
              "slot20 800ABAE0 0\nslot20 800ABA90 0\nslot20 800ABE58 0\nslot20 800ABB30 0\nslot20 800ABE00 0\n");
}

TEST(MenuClass, ShowingSetsThePageUp) {
    MenuRam ram;
    // Showing saves five words of the message queue state: the first (9) at kSavedMessage and the
    // last (4) at +16.
    ram.set_words(hud::kMessageQueueState, {9, 1, 2, 3, 4});
    // Title: the picture of the intro level, centred on the 284 x 212 panel.
    ram.lay_out(MenuPanel::kTitle);
    ram.set_word(progress::kCurrentLevel, 2);
    events.clear();
    Call(ram).args({kPanel}).run(func_80062160);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kSavedMessage), 9);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kSavedMessage + 16), 4);
    EXPECT_EQ(ram.image(0), 59);
    // Image 59 is 69 x 79, centred on 284 x 212: x = 107, y = 66.
    EXPECT_EQ(ram.x(0), (284 - 69) / 2);
    EXPECT_EQ(ram.y(0), (212 - 79) / 2);
    EXPECT_EQ(events.front(), "slot20 800ABC90 2");
    EXPECT_TRUE(ram.saw("lock 2"));
    // File select: entries still stacked on one spot are laid out again; song 13, message 1.
    ram.force(MenuPanel::kFileSelect);
    // Entry 1 planted at 0, 0 counts as still stacked and is laid out again to y 84.
    ram.set_words(MenuPanel::kEntries + 16, {65, 0, 0, 0});
    events.clear();
    Call(ram).args({kPanel}).run(func_80062160);
    EXPECT_EQ(ram.y(1), 84);
    EXPECT_TRUE(ram.saw("song 13 -1"));
    EXPECT_TRUE(ram.saw("message 800ABB30 1 0"));
    // Quit confirmation: back to the pause page.
    ram.force(MenuPanel::kQuitConfirm);
    Call(ram).args({kPanel}).run(func_80062160);
    EXPECT_EQ(ram.page(), 4);
}

TEST(MenuClass, RefreshOfThePausePagesRedrawsTheProgressPages) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kQuitConfirm);
    events.clear();
    Call(ram).run(func_80061D78);
    // The refresh writes -1 at +0x48 of two elements and calls slot 0x10 on six elements in this
    // order; on the press-start page it calls none.
    EXPECT_EQ(ram.s(0x800ABD00 + 0x48), -1);
    EXPECT_EQ(ram.s(0x800ABC40 + 0x48), -1);
    EXPECT_EQ(all(events), "slot10 800ABD50 0\nslot10 800ABD00 0\nslot10 800ABC40 0\nslot10 800ABBF0 0\n"
                           "slot10 800ABAE0 0\nslot10 800ABA90 0\n");
    ram.lay_out(MenuPanel::kPressStart);
    events.clear();
    Call(ram).run(func_80061D78);
    EXPECT_TRUE(events.empty());
    // Dismissal: the common one, then the HUD set (press-start has none).
    Call(ram).args({kPanel}).run(func_8006238C);
    EXPECT_EQ(all(events), "common dismiss 800ABC90\n");
}

TEST(SceneHook, TitleScenesTurnIntoPages) {
    MenuRam ram;
    ram.set_f32(0x8001C46C, 2.5f);
    ram.lay_out(MenuPanel::kTitle);
    ram.set_words(SceneRequest::kAddress + 0x14, {14, 475});
    // Scene words {14, 475} on the title page lead to page 1; a second call leads back to page 0
    // and writes the fields read back below, the float copied from 0x8001C46C.
    Call(ram).args({kPanel}).run(func_80062408);
    EXPECT_EQ(ram.page(), 1);
    // From page 1 the press-start scene loops back to the first intro level on page 0.
    Call(ram).args({kPanel}).run(func_80062408);
    EXPECT_EQ(ram.page(), 0);
    EXPECT_EQ(ram.s(0x800AC2F4), 3);
    EXPECT_EQ(ram.s(0x800AC2F8), -1);
    EXPECT_EQ(ram.s(0x800AC2FC), -1);
    EXPECT_EQ(ram.s(0x800AC2F0), 0);
    EXPECT_EQ(ram.f32(0x800AC300), 2.5f);
    ram.set_words(SceneRequest::kAddress + 0x14, {4, 476});
    ram.set_word(kPanel + MenuPanel::kCursor, 2);
    events.clear();
    // Scene words {4, 476} with cursor 2 lead to page 2 at cursor 0, loading slot 0.
    Call(ram).args({kPanel}).run(func_80062408);
    EXPECT_EQ(ram.page(), 2);
    EXPECT_EQ(ram.cursor(), 0);
    EXPECT_TRUE(ram.saw("load 0"));
}

TEST(MenuInput, StartOpensThePauseOnlyWhenThePlayerIsInControl) {
    struct Case { uint32_t input_mode, scene_state; int32_t state; bool opens; };
    // Only input mode 2 with scene state 0 and element state 0 or 3 opens; opening logs the clock
    // and sound 25 and clears START from the pressed bits, and the common update runs last in
    // every case.
    const Case cases[] = {{2, 0, 0, true}, {0, 0, 0, false}, {2, 1, 0, false}, {2, 0, 3, true}, {2, 0, 5, false}};
    for (const Case& c : cases) {
        MenuRam ram;
        ram.lay_out(MenuPanel::kPause);
        ram.set_word(menu_words::kInputMode, c.input_mode);
        ram.set_word(SceneRequest::kAddress + SceneRequest::kState, c.scene_state);
        ram.update(c.state, kStart);
        EXPECT_EQ(ram.saw("clock 8009F094 1"), c.opens) << all(events);
        EXPECT_EQ(ram.saw("sound 25 128 128"), c.opens);
        EXPECT_EQ(ram.half(kController + ControllerState::kPressed), c.opens ? 0 : kStart);
        EXPECT_EQ(events.back(), "common update 800ABC90 80400200");
    }
}

TEST(MenuInput, OpeningKeepsTheMessageAndClosingShowsItAgain) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kPause);
    ram.set_word(menu_words::kInputMode, 2);
    ram.set_words(hud::kMessageQueueState, {-1u, 0, 0, 0, 0});
    ram.set_word(0x800ABB78, 3);
    // The five words the opened pause saves: 12 is kept as the saved message and 7 comes back as
    // the fifth argument when the pause closes.
    ram.set_words(0x800ABB80, {12, 0, 5, 6, 7});
    ram.update(0, kStart);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kSavedMessage), 12) << all(events);
    EXPECT_TRUE(ram.saw("lock 2"));
    EXPECT_TRUE(ram.saw("rumble 800AB9C8 4"));
    EXPECT_TRUE(ram.saw("slot10 800ABC90 0"));
    ram.update(2, kStart);
    EXPECT_TRUE(ram.saw("clock 8009F094 0"));
    EXPECT_TRUE(ram.saw("unlock 2"));
    EXPECT_TRUE(ram.saw("sound 26 128 128"));
    EXPECT_TRUE(ram.saw("message 800ABB30 12 7"));
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kSavedMessage), -1);
}

TEST(MenuInput, PauseCursorWrapsAndItemsAct) {
    MenuRam ram;
    ram.lay_out(MenuPanel::kPause);
    // Three pause items: stepping up from 0 wraps to 2 and stepping down from 2 wraps to 0.
    vertical_step = -1;
    ram.update(2, 0);
    EXPECT_EQ(ram.cursor(), 2);
    vertical_step = 1;
    ram.update(2, 0);
    EXPECT_EQ(ram.cursor(), 0);
    vertical_step = 0;
    // Item 35 leads to the quit confirmation, whose B returns to the pause menu.
    ram.set_word(kPanel + MenuPanel::kCursor, 2);
    // Item 2 (image 35) with A goes to the quit page 6; B there returns to 4. Item 0 with A sets
    // pending page 5 and calls the panel's slot 0x18.
    ram.update(2, kA);
    EXPECT_EQ(ram.page(), 6);
    ram.update(2, kB);
    EXPECT_EQ(ram.page(), 4);
    // Item 33 opens the world screen through the panel's slot.
    ram.set_word(kPanel + MenuPanel::kCursor, 0);
    ram.update(2, kA);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kPendingPage), 5);
    EXPECT_TRUE(ram.saw("slot18 800ABC90"));
}

TEST(MenuInput, ActorItemShowsTheKindsMessage) {
    struct Case { uint32_t kind; bool player; uint32_t progress_bits; std::string expected; };
    // The kind word at +0x244 of the controlled actor picks the message: 1 gives 100, 0x80 gives
    // 107, kind 3 as the player gives 98 with progress bit 0x20 and 95 without, and kind 3 not as
    // the player is refused with sound 13. Every case closes the pause.
    const Case cases[] = {{1, false, 0, "message 800ABB30 100 0"}, {0x80, false, 0, "message 800ABB30 107 0"},
                          {3, true, 0x20, "message 800ABB30 98 0"}, {3, true, 0, "message 800ABB30 95 0"},
                          {3, false, 0, "sound 13 128 128"}};
    for (const Case& c : cases) {
        MenuRam ram;
        ram.lay_out(MenuPanel::kPause);
        ram.set_word(kPanel + MenuPanel::kCursor, 1);
        controlled_actor = 0x80500000;
        ram.set_word(controlled_actor + 0x244, c.kind);
        ram.set_word(menu_words::kPlayerObject, c.player ? controlled_actor : 0);
        ram.set_word(menu_words::kProgressBits, c.progress_bits);
        ram.update(2, kA);
        EXPECT_TRUE(ram.saw(c.expected)) << all(events);
        EXPECT_TRUE(ram.saw("sound 26 128 128"));  // the pause closes
    }
}

TEST(MenuInput, FileSelectStartsRewritesAndErases) {
    MenuRam ram;
    ram.force(MenuPanel::kFileSelect);
    // Slot 1 without progress starts a fresh game there; the exact call order is matched as one
    // substring.
    ram.set_word(kPanel + MenuPanel::kCursor, 1);
    any_progress = 0;
    ram.update(2, kA);
    const std::string seen = all(events);
    EXPECT_NE(seen.find("musstop 2 0\nsound 24 128 128\nfresh 1\nload 1\nscene state 800AC2E0 0\nrequest 7 -1 3\n"),
              std::string::npos)
        << seen;
    // The erase button without progress is refused.
    ram.update(2, 0x0010);
    // Button 0x0010 without progress is refused and the page stays 2; with progress it opens the
    // erase page 3 with message 2, and B there leaves without erasing.
    EXPECT_TRUE(ram.saw("sound 13 128 128"));
    EXPECT_EQ(ram.page(), 2);
    any_progress = 1;
    ram.update(2, 0x0010);
    EXPECT_EQ(ram.page(), 3);
    EXPECT_TRUE(ram.saw("message 800ABB30 2 0"));
    ram.update(2, kB);
    EXPECT_EQ(ram.page(), 2);
    EXPECT_FALSE(ram.saw("fresh 1"));
    ram.force(MenuPanel::kEraseConfirm);
    // A on the erase page erases slot 1 (cursor still 1), returns to page 2 and shows message 1.
    ram.update(2, kA);
    EXPECT_TRUE(ram.saw("fresh 1"));
    EXPECT_EQ(ram.page(), 2);
    EXPECT_TRUE(ram.saw("message 800ABB30 1 0"));
    // Moving the cursor loads the slot to show its progress.
    vertical_step = 1;
    ram.update(2, 0);
    EXPECT_EQ(ram.cursor(), 2);
    EXPECT_TRUE(ram.saw("load 2"));
}

TEST(MenuInput, WorldScreenCyclesOnlyThroughGroupsWithProgress) {
    MenuRam ram;
    ram.set_word(progress::kCurrentGroup, 1);
    ram.lay_out(MenuPanel::kWorldScreen);  // cursor = group 1
    // Only group 4 is flagged, so A from group 1 moves the pending cursor to 4 with sound 23.
    ram.set_byte(menu_words::kGroupFlagBytes + 4, 1);
    ram.update(2, kA);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kPendingCursor), 4);
    EXPECT_TRUE(ram.saw("sound 23 128 128"));
    // Backward from 4: groups 3 and 2 are empty, 1 is the current group.
    ram.set_word(kPanel + MenuPanel::kCursor, 4);
    ram.update(2, kB);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kPendingCursor), 1);
    // Nothing else qualifies: the cycle comes back to the current group and is refused.
    ram.set_byte(menu_words::kGroupFlagBytes + 4, 0);
    ram.set_word(kPanel + MenuPanel::kCursor, 1);
    ram.update(2, kA);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kPendingCursor), 1);
    EXPECT_TRUE(ram.saw("sound 13 128 128"));
    // A collectible bit in group 6's record counts as progress.
    ram.set_word(progress::kBlock + 16 * 6 + 8, 0x10);
    ram.update(2, 0x0002);
    EXPECT_EQ(ram.s(kPanel + MenuPanel::kPendingCursor), 6);
}

TEST(MenuInput, WorldScreenCursorMovesOverTheLevelPage) {
    struct Case { int32_t h, v, from, to; };
    // 10 entries: rows of 4 (3 rows).
    const Case cases[] = {{-1, 0, 9, 0}, {1, 0, 0, 9}, {0, 1, 1, 5}, {0, 1, 9, 1}, {0, -1, 1, 9}, {0, 1, 6, 0}};
    for (const Case& c : cases) {
        MenuRam ram;
        ram.lay_out(MenuPanel::kWorldScreen);
        // Ten entries at rows of 4: down from 1 gives 5, down from 9 wraps to 1 and up from 1
        // reaches 9. Each frame also copies the float at 0x8001C4E8 to +0x14 of the record at
        // 0x80400300.
        ram.set_word(0x800ABD58, 10);
        ram.set_word(0x800ABEA0, static_cast<uint32_t>(c.from));
        ram.set_word(0x800ABE5C, 0x80400300);
        ram.set_f32(0x8001C4E8, 0.25f);
        horizontal_step = c.h;
        vertical_step = c.v;
        ram.update(2, 0);
        EXPECT_TRUE(ram.saw("cursor 800ABE58 " + std::to_string(c.to))) << c.h << c.v << c.from << "\n" << all(events);
        EXPECT_EQ(ram.f32(0x80400300 + 0x14), 0.25f);
    }
}

TEST(MenuInput, IntroTimesOutSoonerWhileAButtonIsHeld) {
    struct Case { int32_t level; uint64_t ticks; uint16_t held; std::string expected; };
    // 46875 ticks a millisecond: 64 / 3000 us per tick.
    const Case cases[] = {
        {1, 46875ull * 3000, 0, ""},                        // 3 s: below both thresholds without input
        {1, 46875ull * 3000, 0x8000, "request 3 -1 10"},    // held: above the second threshold
        {1, 46875ull * 6000, 0, "request 3 -1 10"},
        {2, 46875ull * 6000, 0, "request 1 -1 10"},
        {3, 46875ull * 6000, 0, ""},
        {3, 46875ull * 9000, 0, "request 14 475 10"},
    };
    for (const Case& c : cases) {
        MenuRam ram;
        ram.lay_out(MenuPanel::kTitle);
        // The three doubles are planted so the cases fall either side: 3 s lies between 2 and 5, 6
        // s between 5 and 8, and 9 s above 8.
        ram.set_f32(0x8001C4C4, 1000000.0f);
        mivora::write_f64(ram, 0x8001C4C8, 5.0);
        mivora::write_f64(ram, 0x8001C4D0, 2.0);
        mivora::write_f64(ram, 0x8001C4D8, 8.0);
        ram.set_word(progress::kCurrentLevel, static_cast<uint32_t>(c.level));
        // Both stamps are offset by the same 1000, so the cases differ only in the gap between
        // them.
        mivora::write_u64(ram, 0x800AC2E8, 1000);
        mivora::write_u64(ram, 0x8009FE18, 1000 + c.ticks);
        ram.update(1, 0, c.held);
        bool requested = false;
        // rfind with position 0 is a starts-with test, so any "request" line counts.
        for (const auto& e : events) requested |= e.rfind("request", 0) == 0;
        EXPECT_EQ(requested, !c.expected.empty()) << c.level << " " << c.ticks << "\n" << all(events);
        if (!c.expected.empty()) {
            EXPECT_TRUE(ram.saw(c.expected)) << all(events);
        }
    }
}

TEST(MenuInput, StartOnThePressStartPageRequestsTheFileSelect) {
    MenuRam ram;
    ram.set_byte(menu_words::kControllerPresence, 1);
    ram.lay_out(MenuPanel::kPressStart);
    ram.set_f32(0x8001C4E0, 0.5f);
    ram.set_f32(0x8001C4E4, 60.0f);
    // The prompt's image record, read back from the table MenuRam planted.
    const uint32_t prompt = ram.word(HudImage::kTable + 4 * 62);
    ram.set_byte(prompt + HudImage::kPulseByte, 250);
    ram.update(1, kStart);
    EXPECT_EQ(ram.s(0x800AC2F4), 4);
    EXPECT_EQ(ram.s(0x800AC2F8), 476);
    EXPECT_EQ(ram.f32(0x800AC300), 0.5f);
    EXPECT_TRUE(ram.saw("scene state 800AC2E0 1"));
    // The consumed START is cleared before the common update sees the controller.
    EXPECT_EQ(events[events.size() - 2], "clear 1000");
    // The prompt pulses: 250 + 2 x trunc(60 / 30) = 254, then 255 (clamped), then down from odd.
    EXPECT_EQ(ram.byte(prompt + HudImage::kPulseByte), 254);
    ram.update(1, 0);
    EXPECT_EQ(ram.byte(prompt + HudImage::kPulseByte), 255);
    ram.update(1, 0);
    EXPECT_EQ(ram.byte(prompt + HudImage::kPulseByte), 251);
}

// START is taken only with controller 1 present, by bit 0 of the presence byte: controllers 2 to
// 4 alone (whatever the bytes after the presence byte hold) do not start the game.
TEST(MenuInput, StartWithoutControllerOneIsNotTaken) {
    MenuRam ram;
    ram.set_word(menu_words::kControllerPresence, 0x0E000001);
    ram.lay_out(MenuPanel::kPressStart);
    ram.set_f32(0x8001C4E0, 0.5f);
    ram.set_f32(0x8001C4E4, 60.0f);
    // Preset to -1 so a START that was wrongly taken would show as a write.
    ram.set_word(0x800AC2F4, 0xFFFFFFFF);
    ram.update(1, kStart);
    EXPECT_EQ(ram.s(0x800AC2F4), -1);
    EXPECT_FALSE(ram.saw("scene state 800AC2E0 1")) << all(events);
}

TEST(MenuInput, QuitSavesAndReturnsToTheTitle) {
    MenuRam ram;
    ram.force(MenuPanel::kQuitConfirm);
    ram.set_word(progress::kLastLevelIndex, 3);
    ram.set_f32(menu_words::kGameTime, 42.0f);
    // A on the quit page adds the game time, saves and clears progress in that order, requests the
    // title and returns to page 0.
    ram.update(2, kA);
    const std::string seen = all(events);
    EXPECT_NE(seen.find("add time 42\nsave\nclear progress\n"), std::string::npos) << seen;
    EXPECT_TRUE(ram.saw("request 2 -1 10"));
    EXPECT_EQ(ram.page(), 0);
}

TEST(GameFlow, ProgressBitsAndBonusObjects) {
    MenuRam ram;
    struct Case { uint32_t bits; uint32_t before, after; };
    // Each case writes the bits and saves exactly once, with no other call.
    for (const Case& c : {Case{0, 0xFF, 0x0F}, Case{1, 0, 0x80}, Case{8, 0x1, 0x11}, Case{6, 0, 0x60}}) {
        ram.set_word(menu_words::kProgressBits, c.before);
        events.clear();
        Call(ram).args({c.bits}).run(func_80063AA8);
        EXPECT_EQ(ram.word(menu_words::kProgressBits), c.after);
        EXPECT_EQ(events, std::vector<std::string>{"save"});
    }

    // World with three objects: two bonus objects (bits 0 and 1, bit 1 already collected) and
    // one of another class.
    const uint32_t world = 0x80600000, array = 0x80600100;
    // The world holds an object count at +0x1C and an array pointer at +0x24; objects with 111 as
    // first word are bonus objects, and +0x70 holds their bit.
    ram.set_word(menu_words::kWorldWord, world);
    ram.set_word(world + 0x1C, 3);
    ram.set_word(world + 0x24, array);
    const uint32_t objects[3] = {0x80601000, 0x80602000, 0x80603000};
    ram.set_words(array, {objects[0], objects[1], objects[2]});
    ram.set_words(objects[0], {111});
    ram.set_words(objects[1], {111});
    ram.set_words(objects[2], {7});
    ram.set_word(objects[0] + 0x70, 0);
    ram.set_word(objects[1] + 0x70, 1);
    ram.set_word(menu_words::kPackedProgress, 1u << 24);
    ram.set_word(progress::kMaxHealth, 9);
    ram.set_word(progress::kHealth, 4);
    events.clear();
    Call(ram).run(func_80063934);
    // Only the uncollected bonus object is detached, inside one walk begin and end pair; health 4
    // of 9 is then raised to 5.
    EXPECT_EQ(all(events), "walk begin 80600000\ndetach 80600000 80601000\nwalk end 80600000\nmax health\nhealth 5 0\n");
    EXPECT_EQ(ram.word(menu_words::kPackedProgress), 0xFF800000u);
}

TEST(GameFlow, StartingAndNewGames) {
    MenuRam ram;
    visited_flag = 1;
    // With the visited flag set, starting slot 2 loads it and requests scene 5; slot -1 starts
    // nothing.
    Call(ram).args({2}).run(func_800637E0);
    EXPECT_EQ(all(events), "load 2\nscene state 800AC2E0 0\nrequest 5 -1 3\n");
    events.clear();
    Call(ram).args({static_cast<uint32_t>(-1)}).run(func_800637E0);
    EXPECT_TRUE(events.empty());
    // A new game with -1 clears progress, starts fresh and reloads.
    Call(ram).args({static_cast<uint32_t>(-1)}).run(func_80063840);
    EXPECT_EQ(all(events), "clear progress\nfresh -1\nreload\n");
}

} // namespace
