// Raster-processor commands, the same under every microcode: installed in the high-level
// numbering of display lists and in the raw numbering of command streams.
#include <cmath>
#include <cstring>

#include "zentro/interpreter/gbi_families.h"
#include "zentro/interpreter/presentation.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_RDP {

namespace {
// Bits above the low 16 are dropped, and 0xFFFF gives -1.
int16_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFU); }
} // namespace

// 256 is the word budget given to decodeTriangles. The list pointer moves to what it returns,
// which is unchanged when no whole triangle is found.
void tri(State* state, DisplayList** dl) { *dl = decodeTriangles(state, *dl, 256); }

namespace {
// With askSky, the presentation lookup on the command's 23-bit RDRAM offset decides whether this
// rectangle is a sky. If so, queued draws are flushed and the two sky identities tag the draw call
// for this rectangle only.
void drawRectangle(State* state, DisplayList** dl, bool flip, bool askSky) {
    uint32_t sky[2] = {0, 0};
    bool isSky = false;
    if (askSky) {
        const auto offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(*dl) - state->RDRAM) & 0x7FFFFFU;
        isSky = quorix_presentation_sky_rectangle(offset, &sky[0], &sky[1]);
        if (isSky) {
            state->flush();
            state->backgroundActive = true;
            state->drawCall.skyIdentity[0] = sky[0];
            state->drawCall.skyIdentity[1] = sky[1];
            state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
        }
    }
    const DisplayList* first = *dl;
    // Corners come from the first entry: lower-right from p0, upper-left from p1.
    const int32_t lrx = int32_t(first->p0(12, 12)), lry = int32_t(first->p0(0, 12));
    const int32_t ulx = int32_t(first->p1(12, 12)), uly = int32_t(first->p1(0, 12));
    const auto tile = static_cast<uint8_t>(first->p1(24, 3));
    // Three list entries are read in all. s and t are the two halves of the second entry's w1, the
    // steps are the halves of the third's, and *dl is left on the third.
    ++*dl;
    const int16_t s = s16((*dl)->w1 >> 16), t = s16((*dl)->w1);
    ++*dl;
    const int16_t dsdx = s16((*dl)->w1 >> 16), dtdy = s16((*dl)->w1);
    state->rdp->drawTexRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip);
    // A second flush submits the rectangle under the sky tags before they are cleared.
    if (isSky) {
        state->flush();
        state->drawCall.skyIdentity[0] = 0;
        state->drawCall.skyIdentity[1] = 0;
        state->backgroundActive = false;
        state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
    }
}
} // namespace

void texrectFlip(State* state, DisplayList** dl) { drawRectangle(state, dl, true, false); }

// The frame ends, then the game hears of it.
void fullSync(State* state, DisplayList**) {
    state->fullSync();
    state->dpInterrupt();
}

namespace {
void drawRectangleLLE(State* state, DisplayList** dl, bool flip) {
    // The raw form fits in two entries: s and t in the second's w0, the steps in its w1. Unlike
    // the high-level reader, *dl is not advanced here.
    const DisplayList* first = *dl;
    const DisplayList* second = first + 1;
    state->rdp->drawTexRect(int32_t(first->p1(12, 12)), int32_t(first->p1(0, 12)), int32_t(first->p0(12, 12)),
                            int32_t(first->p0(0, 12)), static_cast<uint8_t>(first->p1(24, 3)), s16(second->w0 >> 16),
                            s16(second->w0), s16(second->w1 >> 16), s16(second->w1), flip);
}
} // namespace

void texrectLLE(State* state, DisplayList** dl) { drawRectangleLLE(state, dl, false); }
void texrectFlipLLE(State* state, DisplayList** dl) { drawRectangleLLE(state, dl, true); }

void loadSync(State*, DisplayList**) {}
void pipeSync(State*, DisplayList**) {}
void tileSync(State*, DisplayList**) {}

void setKeyGB(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rdp->setKeyGB(c.p1(24, 8), c.p1(16, 8), c.p0(12, 12), c.p1(8, 8), c.p1(0, 8), c.p0(0, 12));
}
void setKeyR(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rdp->setKeyR(c.p1(8, 8), c.p1(0, 8), c.p1(16, 12));
}
void setConvert(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // The third coefficient is assembled as p0(0, 4) * 32 + p1(27, 5). For example, 3 and 7 give
    // 103, and the largest is 15 * 32 + 31 = 511.
    state->rdp->setConvert(int32_t(c.p0(13, 9)), int32_t(c.p0(4, 9)), int32_t(c.p0(0, 4) * 32 + c.p1(27, 5)),
                           int32_t(c.p1(18, 9)), int32_t(c.p1(9, 9)), int32_t(c.p1(0, 9)));
}
void setScissor(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rdp->setScissor(static_cast<uint8_t>(c.p1(24, 2)), int32_t(c.p0(12, 12)), int32_t(c.p0(0, 12)),
                           int32_t(c.p1(12, 12)), int32_t(c.p1(0, 12)));
}
void setPrimDepth(State* state, DisplayList** dl) {
    state->rdp->setPrimDepth(static_cast<uint16_t>((*dl)->p1(16, 16)), static_cast<uint16_t>((*dl)->p1(0, 16)));
}
void setOtherMode(State* state, DisplayList** dl) { state->rdp->setOtherMode((*dl)->p0(0, 24), (*dl)->w1); }

namespace {
// The fields load TLUT, set tile size, load block and load tile share.
struct TileFields {
    uint8_t tile;
    uint16_t uls, ult, lrs, lrt;
};
TileFields tileFields(const DisplayList& c) {
    return {static_cast<uint8_t>(c.p1(24, 3)), static_cast<uint16_t>(c.p0(12, 12)), static_cast<uint16_t>(c.p0(0, 12)),
            static_cast<uint16_t>(c.p1(12, 12)), static_cast<uint16_t>(c.p1(0, 12))};
}
} // namespace

void loadTLUT(State* state, DisplayList** dl) {
    const TileFields f = tileFields(**dl);
    state->rdp->loadTLUT(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void setTileSize(State* state, DisplayList** dl) {
    const TileFields f = tileFields(**dl);
    state->rdp->setTileSize(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void loadBlock(State* state, DisplayList** dl) {
    const TileFields f = tileFields(**dl);
    state->rdp->loadBlock(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void loadTile(State* state, DisplayList** dl) {
    const TileFields f = tileFields(**dl);
    state->rdp->loadTile(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void setTile(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rdp->setTile(static_cast<uint8_t>(c.p1(24, 3)), static_cast<uint8_t>(c.p0(21, 3)),
                        static_cast<uint8_t>(c.p0(19, 2)), static_cast<uint16_t>(c.p0(9, 9)),
                        static_cast<uint16_t>(c.p0(0, 9)), static_cast<uint8_t>(c.p1(20, 4)),
                        static_cast<uint8_t>(c.p1(18, 2)), static_cast<uint8_t>(c.p1(8, 2)),
                        static_cast<uint8_t>(c.p1(14, 4)), static_cast<uint8_t>(c.p1(4, 4)),
                        static_cast<uint8_t>(c.p1(10, 4)), static_cast<uint8_t>(c.p1(0, 4)));
}
void fillRect(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // Upper-left comes from p1 and is passed first, lower-right from p0, as in the rectangle
    // readers.
    state->rdp->fillRect(int32_t(c.p1(12, 12)), int32_t(c.p1(0, 12)), int32_t(c.p0(12, 12)), int32_t(c.p0(0, 12)));
}
void setFillColor(State* state, DisplayList** dl) { state->rdp->setFillColor((*dl)->w1); }
void setFogColor(State* state, DisplayList** dl) { state->rdp->setFogColor((*dl)->w1); }
void setBlendColor(State* state, DisplayList** dl) { state->rdp->setBlendColor((*dl)->w1); }
void setPrimColor(State* state, DisplayList** dl) {
    state->rdp->setPrimColor(static_cast<uint8_t>((*dl)->p0(0, 8)), static_cast<uint8_t>((*dl)->p0(8, 5)), (*dl)->w1);
}
void setEnvColor(State* state, DisplayList** dl) { state->rdp->setEnvColor((*dl)->w1); }
void setCombine(State* state, DisplayList** dl) {
    // The command's eight bytes as one value: w0 in the low half, w1 in the high half.
    uint64_t value;
    std::memcpy(&value, *dl, sizeof(value));
    state->rdp->setCombine(value);
}
void setTextureImage(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // The width is stored minus one, so 0 means 1 and 0xFFF means 4096.
    state->rdp->setTextureImage(static_cast<uint8_t>(c.p0(21, 3)), static_cast<uint8_t>(c.p0(19, 2)),
                                static_cast<uint16_t>(c.p0(0, 12) + 1), c.w1);
}
void setDepthImage(State* state, DisplayList** dl) { state->rdp->setDepthImage((*dl)->w1); }
void setColorImage(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rdp->setColorImage(static_cast<uint8_t>(c.p0(21, 3)), static_cast<uint8_t>(c.p0(19, 2)),
                              static_cast<uint16_t>(c.p0(0, 12) + 1), c.w1);
}

namespace {

// An s15.16 value from its integer and fraction halves.
float fixed(uint32_t integerWord, uint32_t fractionWord, bool high) {
    // The integer half becomes the top 16 bits, so its sign is the value's. Integer 0x0001 with
    // fraction 0x8000 is 0x18000 / 65536 = 1.5, and integer 0xFFFF with fraction 0 is -1.0.
    const uint32_t i = high ? (integerWord >> 16) : (integerWord & 0xFFFFU);
    const uint32_t f = high ? (fractionWord >> 16) : (fractionWord & 0xFFFFU);
    return float(static_cast<int32_t>((i << 16) | f)) / 65536.0f;
}

// Channel k (0-3) of a 16-word coefficient block: value, x-derivative, e-derivative.
struct Coefficient {
    float value, dx, de;
};
// Each word holds two channels, with even k in the high half: k = 1 reads the low halves of word
// 0, k = 2 the high halves of word 1. Values use words 0-1 with fractions at 4-5, x-derivatives
// 2-3 with 6-7, and e-derivatives 8-9 with 12-13. Words 10, 11, 14 and 15 are not read.
Coefficient coefficient(const uint32_t* block, uint32_t k) {
    const uint32_t word = k >> 1;
    const bool high = (k & 1U) == 0;
    return {fixed(block[0 + word], block[4 + word], high), fixed(block[2 + word], block[6 + word], high),
            fixed(block[8 + word], block[12 + word], high)};
}

} // namespace

void noOp(State*, DisplayList**) {}

void texrect(State* state, DisplayList** dl) { drawRectangle(state, dl, false, true); }

// Finds at most one triangle per call. found stays empty and next stays at list when words is 0,
// when the id is outside 8 to 15, or when the triangle would run past the words given (partial).
void getTrianglePointers(const DisplayList* list, uint64_t words, const DisplayList*& next,
                         std::vector<const DisplayList*>& found, bool& partial) {
    found.clear();
    partial = false;
    next = list;
    if (words == 0) {
        return;
    }
    const uint32_t id = list->p0(24, 6);
    if (id < 8 || id > 15) {
        return;
    }
    // 32 bytes of edges, plus 16 for depth, 64 for texture and 64 for shade. So id 8 is 32 bytes
    // (4 words) and id 15 is 176 bytes (22 words).
    const uint64_t bytes = 32 + ((id & 1U) != 0 ? 16 : 0) + ((id & 2U) != 0 ? 64 : 0) + ((id & 4U) != 0 ? 64 : 0);
    if (bytes > words * 8) {
        partial = true;
        return;
    }
    found.push_back(list);
    next = list + bytes / 8;
}

DisplayList* decodeTriangles(State* state, DisplayList* list, uint64_t words) {
    // Kept per thread and cleared on each call, so its storage is reused from call to call.
    static thread_local std::vector<const DisplayList*> pointers;
    const DisplayList* next = list;
    bool partial = false;
    getTrianglePointers(list, words, next, pointers, partial);
    if (pointers.empty()) {
        return const_cast<DisplayList*>(next);
    }
    uint32_t e[8];
    std::memcpy(e, pointers[0], sizeof(e));
    const uint32_t id = (e[0] >> 24) & 0x3FU;
    const auto tile = static_cast<uint8_t>((e[0] >> 16) & 7U);
    const auto level = static_cast<uint8_t>((e[0] >> 19) & 7U);
    // Y values are signed with two fraction bits, so 0x0006 is 1.5; x values and the slope are
    // s15.16. e[3], e[6] and e[7] are not read.
    const float yl = float(int16_t(e[0] & 0xFFFFU)) / 4.0f;
    const float yh = float(int16_t(e[1] & 0xFFFFU)) / 4.0f;
    const float ym = float(int16_t(e[1] >> 16)) / 4.0f;
    const float xl = float(int32_t(e[2])) / 65536.0f;
    const float xh = float(int32_t(e[4])) / 65536.0f;
    const float dxhdy = float(int32_t(e[5])) / 65536.0f;
    // The major edge starts at xh at floor(yh) with slope dxhdy. The corners are its points at yh
    // and yl plus (xl, ym), and d is the third corner's distance from that edge at ym. Example: yh
    // = 10.5, xh = 100 and dxhdy = 0.5 give f = 10 and major(yh) = 100.25; xl = 90 at ym = 14
    // gives d = 90 - 102 = -12.
    const float f = std::floor(yh);
    auto major = [&](float y) { return xh + dxhdy * (y - f); };
    const float d = xl - major(ym);
    // Attributes step by dy from f along the edge, and only corner 2 adds d times the
    // x-derivative.
    const float dy[3] = {yh - f, yl - f, ym - f};

    float positions[12] = {major(yh), yh, 0, 1, major(yl), yl, 0, 1, xl, ym, 0, 1};
    float colours[12] = {};
    float texcoords[6] = {};
    // Attribute blocks follow the eight edge words in the order shade, texture, depth. Each block
    // present moves the pointer 16 words.
    const auto* block = reinterpret_cast<const uint32_t*>(pointers[0]) + 8;
    if ((id & 4U) != 0) {
        for (uint32_t k = 0; k < 4; ++k) {
            const Coefficient c = coefficient(block, k);
            for (uint32_t v = 0; v < 3; ++v) {
                // Dividing by 255 turns a channel value of 255 into 1.0.
                colours[v * 4 + k] = (c.value + dy[v] * c.de + (v == 2 ? d * c.dx : 0.0f)) / 255.0f;
            }
        }
        block += 16;
    }
    if ((id & 2U) != 0) {
        const Coefficient cs = coefficient(block, 0), ct = coefficient(block, 1), cw = coefficient(block, 2);
        // Bit 19 of otherModeH selects perspective. With it, s and t are divided by w and scaled
        // by 1024, and w also sets the corner's clip w (w = 65536 gives 1000). Without it, s and t
        // are divided by 16 and w stays 1.
        const bool perspective = (state->rdp->otherModeH & (1U << 19)) != 0;
        for (uint32_t v = 0; v < 3; ++v) {
            const float extra = v == 2 ? d : 0.0f;
            const float s = cs.value + dy[v] * cs.de + extra * cs.dx;
            const float t = ct.value + dy[v] * ct.de + extra * ct.dx;
            const float w = cw.value + dy[v] * cw.de + extra * cw.dx;
            if (perspective) {
                texcoords[v * 2] = 1024.0f * s / w;
                texcoords[v * 2 + 1] = 1024.0f * t / w;
                // The raster processor never clips: a corner's w only corrects its texture's
                // perspective, so one that is not positive stays a plain screen point.
                const float clipW = 65536000.0f / w;
                positions[v * 4 + 3] = clipW > 0.0f ? clipW : 1.0f;
            } else {
                texcoords[v * 2] = s / 16.0f;
                texcoords[v * 2 + 1] = t / 16.0f;
            }
        }
        block += 16;
    }
    if ((id & 1U) != 0) {
        // Depth is signed and scaled by 2^-31, so 0x40000000 is 0.5; only z, dz/dx and dz/de are
        // read. With no depth block, z stays 0.
        const float scale = 1.0f / 2147483648.0f;
        const float z = float(int32_t(block[0])) * scale;
        const float dzdx = float(int32_t(block[1])) * scale;
        const float dzde = float(int32_t(block[2])) * scale;
        for (uint32_t v = 0; v < 3; ++v) {
            positions[v * 4 + 2] = z + dy[v] * dzde + (v == 2 ? d * dzdx : 0.0f);
        }
    }
    // Without shade or texture blocks, the corners keep zero colours and zero texture coordinates.
    state->rdp->drawTris(1, positions, texcoords, colours, tile, level);
    return const_cast<DisplayList*>(next);
}

void setup(GBI* gbi, bool hle) {
    // In HLE the base of 0xC0 cancels the subtraction, so entries keep their high-level numbers.
    // Raw streams get them minus 0xC0, so 0xE4 becomes 0x24 and 0xFF becomes 0x3F.
    const uint32_t base = hle ? 0xC0U : 0U;
    auto put = [&](uint32_t highLevel, GBIFunction handler) { gbi->map[highLevel - 0xC0U + base] = handler; };
    gbi->map[0x00] = noOp;
    // Triangle ids 8 to 15 are installed only for raw streams.
    if (!hle) {
        for (uint32_t id = 0x08; id <= 0x0F; ++id) {
            gbi->map[id] = tri;
        }
    }
    // Each numbering gets the rectangle reader that matches its layout; only the high-level plain
    // rectangle asks for a sky.
    put(0xE4, hle ? texrect : texrectLLE);
    put(0xE5, hle ? texrectFlip : texrectFlipLLE);
    put(0xE6, loadSync);
    put(0xE7, pipeSync);
    put(0xE8, tileSync);
    put(0xE9, fullSync);
    put(0xEA, setKeyGB);
    put(0xEB, setKeyR);
    put(0xEC, setConvert);
    put(0xED, setScissor);
    put(0xEE, setPrimDepth);
    put(0xEF, setOtherMode);
    put(0xF0, loadTLUT);
    put(0xF2, setTileSize);
    put(0xF3, loadBlock);
    put(0xF4, loadTile);
    put(0xF5, setTile);
    put(0xF6, fillRect);
    put(0xF7, setFillColor);
    put(0xF8, setFogColor);
    put(0xF9, setBlendColor);
    put(0xFA, setPrimColor);
    put(0xFB, setEnvColor);
    put(0xFC, setCombine);
    put(0xFD, setTextureImage);
    put(0xFE, setDepthImage);
    put(0xFF, setColorImage);
}

} // namespace Zentro::GBI_RDP
