// The sprite microcodes' scaled background: the image streamed through TMEM a band of lines at a
// time, wrapping at its right edge into the next line and at its bottom back to its top, each
// band drawn as one scaled textured rectangle.
#include <algorithm>
#include <cstdint>

#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"
#include "gbi_s2dex_private.h"

namespace Zentro::GBI_S2DEX {

namespace {

// Division rounding toward minus infinity: floorDiv(-7, 2) gives -4 where / gives -3. Both callers
// pass a positive divisor, since sH is at least 1 and delta at least 16.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// One line back from `address`, keeping its top 8 bits.
uint32_t lineBack(uint32_t address, uint32_t pitch) { return (address & 0xFF000000U) | ((address - pitch) & 0x00FFFFFFU); }

// Issues the tile-7 loads for a band. The source width is pitch / 2, so a 640-byte pitch gives
// 320. A load spans width 8-byte words as width * 16 - 16 in s and lines rows as lines * 4 - 1 in
// t; t stays 0 for loadSiz 3.
struct Band {
    RDP& rdp;
    uint8_t loadSiz;

    void loadTile(uint32_t address, uint32_t pitch, int32_t lines, uint32_t width) {
        rdp.setTextureImage(0, loadSiz, static_cast<uint16_t>(pitch / 2), address);
        rdp.loadTile(7, 0, 0, static_cast<uint16_t>(width * 16 - 16),
                     static_cast<uint16_t>(loadSiz == 3 ? 0 : lines * 4 - 1));
    }
    // Points tile 7 at TMEM word tmemWord with a line of line words before loading, so each part
    // of a band lands at its own TMEM row.
    void setAndLoadTile(uint32_t address, uint32_t pitch, int32_t lines, uint32_t line, uint32_t tmemWord,
                        uint32_t width) {
        rdp.setTile(7, 0, loadSiz, static_cast<uint16_t>(line), static_cast<uint16_t>(tmemWord), 0, 0, 0, 0, 0, 0, 0);
        loadTile(address, pitch, lines, width);
    }
};

// Loads the n + bil lines of one band into TMEM from row 0, then moves cursor and linesLeft past n
// of them; the bil extra line is loaded again as the next band's first. linesLeft counts lines
// from cursor to the image's bottom.
void tmemLoad(Band& band, uint32_t imageStart, uint32_t& cursor, int32_t& linesLeft, uint32_t pitch,
              uint32_t sOffset, int32_t imageLines, uint32_t N, int32_t n, int32_t bil, int32_t split) {
    // The band fits above the bottom, so one load suffices with no wrap.
    if (linesLeft - split >= n + bil) {
        band.loadTile(cursor, pitch, n + bil, N);
        cursor += uint32_t(n) * pitch;
        linesLeft -= n;
        return;
    }
    // room is the number of whole lines before the bottom, or before the split line when there is
    // one.
    const int32_t room = linesLeft - split;
    // Lines past the image's bottom come from its top.
    const int32_t wrapLines = n + bil - linesLeft;
    // Wrapped lines go after the bottom ones, with their TMEM row rounded down to even. An odd
    // linesLeft starts the load one line early and takes one more line; a later load overwrites
    // that extra row, which is why the loads run in this order.
    const uint32_t wrapWord = N * uint32_t(linesLeft & ~1);
    if ((linesLeft & 1) != 0) {
        band.setAndLoadTile(lineBack(imageStart + sOffset, pitch), pitch, wrapLines + 1, N, wrapWord, N);
    } else {
        band.setAndLoadTile(imageStart + sOffset, pitch, wrapLines, N, wrapWord, N);
    }
    // With split, line room is the one whose texels cross the image's right edge. Its first D
    // words come from that line, its other N - D words from the start of the next line, which is
    // the image's top. B starts each two-line load one row early to keep the even row.
    if (split != 0) {
        const uint32_t D = (pitch - sOffset) / 8;
        const int32_t B = room & 1;
        const uint32_t first = B != 0 ? lineBack(imageStart, pitch) : imageStart;
        band.setAndLoadTile(first, pitch, B + 1, N, D + N * uint32_t(room - B), N - D);
        const uint32_t edge = cursor + pitch * uint32_t(room);
        band.setAndLoadTile(B != 0 ? edge - pitch : edge, pitch, B + 1, N, N * uint32_t(room - B), D);
    }
    // The lines down to the bottom load last, at row 0, overwriting any extra row the earlier
    // loads put there; with no such lines, tile 7 is only pointed back at row 0.
    if (room > 0) {
        band.setAndLoadTile(cursor, pitch, room, N, 0, N);
    } else {
        band.rdp.setTile(7, 0, band.loadSiz, static_cast<uint16_t>(N), 0, 0, 0, 0, 0, 0, 0, 0);
    }
    // Stepping past the bottom restarts from the top: linesLeft 10, n 16 and 240 image lines leave
    // cursor 6 lines below the top with 234 lines left.
    const int32_t before = linesLeft;
    linesLeft -= n;
    if (linesLeft <= 0) {
        linesLeft = imageLines + before - n;
        cursor = imageStart + sOffset + pitch * uint32_t(n - before);
    } else {
        cursor += uint32_t(n) * pitch;
    }
}

} // namespace

// Draws a scaled background. The frame is cut to the scaled image and the scissor, and the first
// image line and its fraction are found from imageY - imageYorig. Each band of L lines is then
// loaded by tmemLoad and drawn as one rectangle, its height taken from a 10-bit fixed-point
// accumulator.
void bg1Cyc(State* state, DisplayList** dl) {
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    const uObjScaleBg_t bg = readScaleBg(state, rsp.fromSegmentedMasked((*dl)->w1));
    // A zero scale is taken as 1 so the divisions below stay defined.
    const int32_t sW = bg.scaleW != 0 ? bg.scaleW : 1;
    const int32_t sH = bg.scaleH != 0 ? bg.scaleH : 1;
    const int32_t imageW = bg.imageW, imageH = bg.imageH, frameW = bg.frameW, frameH = bg.frameH;
    // eW and eH are the frame beyond the scaled image, rounded to whole pixels: imageW 1280, sW
    // 1024 and frameW 1600 give 1600 - 1276 = 324. A flipped image is shifted right by eW.
    const int32_t eW = std::max(0, frameW - ((imageW * 1024 / sW - 1) & ~3));
    const int32_t eH = std::max(0, frameH - ((imageH * 1024 / sH - 1) & ~3));
    const int32_t cW = frameW - eW, cH = frameH - eH;
    const bool flip = (bg.imageFlip & 1U) != 0;
    int32_t frameX = bg.frameX;
    const int32_t frameY = bg.frameY;
    if (flip) {
        frameX += eW;
    }
    const FixedRect& scissor = rdp.scissor();
    // cL, cT, cR and cB are what the scissor cuts from each side, never negative; if less than one
    // quarter unit stays visible, nothing is drawn.
    const int32_t cL = std::max(0, scissor.ulx - frameX), cT = std::max(0, scissor.uly - frameY);
    const int32_t cR = std::max(0, cW + frameX - scissor.lrx), cB = std::max(0, cH + frameY - scissor.lry);
    const int32_t vW = cW - cL - cR, vH = cH - cT - cB;
    if (vW < 1 || vH < 1) {
        return;
    }
    int32_t bil = 0;
    // An extra line per band is loaded when the render mode's 8 bit is set and the 0x3000 bits of
    // otherModeH are not 0x2000, unless s2dexFixBilerpMismatch drops it.
    if ((rsp.objRenderMode & 8U) != 0 && (rdp.otherModeH & 0x3000U) != 0x2000U) {
        bil = 1 - (state->enhancementConfig().s2dexFixBilerpMismatch ? 1 : 0);
    }
    const int32_t x0 = frameX + cL, x1 = x0 + vW;
    int32_t firstRow = (frameY + cT) >> 2;
    const int32_t rows = vH >> 2;

    // s and t move into the image by the clipped amount, using cR instead of cL when flipped. A
    // u10.2 clip times a u5.10 scale, shifted right by 7, is u10.5, so cL 40 at sW 1024 adds 320,
    // ten texels.
    int32_t s = bg.imageX + ((sW * (flip ? cR : cL)) >> 7);
    int32_t t = bg.imageY + ((sH * cT) >> 7);
    int32_t o = bg.imageYorig;
    // s past the right edge wraps to the next line, and t past the bottom wraps to the top. o
    // moves with t each time, so t - o, which places the bands, stays unchanged.
    while (imageW > 0 && s >= imageW * 8) {
        s -= imageW * 8;
        t += 32;
        o += 32;
    }
    while (imageH > 0 && t >= imageH * 8) {
        t -= imageH * 8;
        o -= imageH * 8;
    }

    const auto loadSiz = static_cast<uint8_t>(bg.imageSiz == 3 ? 3 : 2);
    // M is one 8-byte word's texels in u10.5: 512 at size 0, halving down to 128 at size 2 and 64
    // at size 3.
    const int32_t M = 512 >> std::min<uint8_t>(bg.imageSiz, 3);
    int32_t W, budget;
    if (bg.imageSiz == 3) {
        W = 0x2800;
        budget = 480;
    } else {
        // N words per line cover W plus one word for an s that starts mid-word, and L is the lines
        // that fit the TMEM budget. At size 2 with imageW and frameW 1280, sW 1024 and no bil, W
        // is 10240, N is 81 and L is 6.
        W = std::min(imageW * 8, bil * 32 + ((frameW * sW) >> 7));
        budget = bg.imageFmt == 2 ? 256 : 512;
    }
    const auto N = static_cast<uint32_t>((W + M - 1) / M + 1);
    const int32_t L = budget / int32_t(N) - bil;
    if (L <= 0) {
        // No line fits the TMEM budget: the bands would never advance.
        return;
    }
    // delta is one band's screen height with 10 fractional bits: L 6 at sH 1024 gives 6144, six
    // rows.
    const int64_t delta = (int64_t(L) << 20) / sH;
    // split is 1 when the loaded width reaches the image's right edge, so that one line must be
    // joined across it.
    const int32_t split = ((vW * sW) >> 7) + 32 * bil + s >= imageW * 8 ? 1 : 0;

    // The starting band comes from t - o: d is the screen rows in, q the whole bands and a the
    // lines into band q, with 10 fractional bits. With t - o 320, sH 1024 and L 6: d is 10, q 1
    // and a 4096. So r is o's line plus 10, n leaves 2 lines in the band, and acc 2048 gives it 2
    // rows.
    const int64_t d = floorDiv(int64_t(t - o) * 32, sH);
    int64_t p = d * 1024;
    const int64_t q = floorDiv(p, delta);
    p -= (q * delta) & ~int64_t(0x3FF);
    const int64_t a = int64_t(sH) * (p >> 10);
    const int32_t imageLines = imageH / 4;
    int32_t r = int32_t((o >> 5) + int64_t(L) * q + (a >> 10));
    // r is brought back into the image once, in either direction.
    if (r < 0) {
        r += imageLines;
    } else if (r >= imageLines) {
        r -= imageLines;
    }
    const auto firstFraction = static_cast<int16_t>((a >> 5) & 31);
    int32_t n = int32_t(L - (a >> 10));
    int64_t acc = ((q * delta) & 0x3FF) + delta - p;

    const uint32_t imageStart = rsp.fromSegmented(bg.imagePtr);
    // sOffset is s's whole words in bytes and pitch is the bytes of one line: imageW 1280 at size
    // 2 gives 80 words, 640 bytes.
    const uint32_t sOffset = (uint32_t(s / M) & 0x1FFFU) * 8;
    const uint32_t base = imageStart + sOffset;
    const uint32_t pitch = (uint32_t(imageW * 8 / M) & 0x1FFFU) * 8;
    uint32_t cursor = base + pitch * uint32_t(r);
    int32_t linesLeft = imageLines - r;
    // S0 is the s of the first drawn texel within the loaded words; when flipped, it starts
    // negative by the visible width.
    const int32_t S0 = flip ? -((vW * sW) >> 7) - (s & (M - 1)) : (s & (M - 1));

    rdp.setTile(7, 0, loadSiz, static_cast<uint16_t>(N), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, static_cast<uint16_t>(N), 0, static_cast<uint8_t>(bg.imagePal), 1, 1, 15,
                15, 0, 0);
    // The replacement hash names the background's sprite command; a texture pack that replaces
    // it, or a framebuffer copy, serves the fast path.
    uint64_t hash = 0;
    // On the fast path the image is tried as one tile from cursor. A hit draws one rectangle over
    // the visible area and returns; a miss opens the sprite command for the bands.
    if (state->enhancementConfig().s2dexFramebufferFastPath) {
        rdp.setTextureImage(0, loadSiz, static_cast<uint16_t>((uint32_t(imageW * 8 / M) & 0x1FFFU) * 4), cursor);
        const auto uls = static_cast<uint16_t>(S0), ult = static_cast<uint16_t>(firstFraction);
        const auto lrs = static_cast<uint16_t>(S0 + imageW), lrt = static_cast<uint16_t>(firstFraction + imageH);
        rdp.setTileSize(0, uls, ult, lrs, lrt);
        if (rdp.loadTileReplacementCheck(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal,
                                         hash) ||
            rdp.loadTileCopyCheck(7, uls, ult, lrs, lrt)) {
            state->startSpriteCommand(hash);
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, uls, ult, lrs, lrt);
            const int32_t top = (frameY + cT) & ~3;
            rdp.drawTexRect(x0, top, x1, top + vH, 0, static_cast<int16_t>(S0), firstFraction,
                            static_cast<int16_t>(sW), static_cast<int16_t>(sH), false);
            rdp.clearTileReplacementHash(0);
            state->endSpriteCommand();
            return;
        }
        state->startSpriteCommand(hash);
    }

    rdp.setTileSize(0, 0, 0, 0, 0);
    Band band{rdp, loadSiz};
    int32_t remaining = rows;
    bool firstStrip = true;
    while (remaining > 0) {
        // h is this band's whole screen rows. A band scaled to under one row is skipped without a
        // load: cursor moves n lines on, wrapping at the bottom, and the band's height is added
        // into acc.
        int32_t h = int32_t(acc >> 10);
        if (h <= 0) {
            linesLeft -= n;
            if (linesLeft <= 0) {
                cursor = base + uint32_t(-linesLeft) * pitch;
                linesLeft += imageLines;
            } else {
                cursor += uint32_t(n) * pitch;
            }
            acc += delta;
            continue;
        }
        // The last band is cut to the rows left, and n to the lines they need, at most L: n 6, h 6
        // and remaining 2 at sH 1024 give n 3.
        if (h > remaining) {
            n = std::min(L, n + (((remaining - h) * sH) >> 10) + 1);
            h = remaining;
        }
        tmemLoad(band, imageStart, cursor, linesLeft, pitch, sOffset, imageLines, N, n, bil, split);
        // Only the first band starts at firstFraction; later bands begin at TMEM row 0.
        rdp.drawTexRect(x0, firstRow << 2, x1, (firstRow + h) << 2, 0, static_cast<int16_t>(S0),
                        firstStrip ? firstFraction : int16_t(0), static_cast<int16_t>(sW), static_cast<int16_t>(sH),
                        false);
        if (h >= remaining) {
            break;
        }
        // The leftover fraction carries forward, so a delta of 1536 gives bands of 1, 2, 1, 2
        // rows.
        acc = (acc & 0x3FF) + delta;
        firstRow += h;
        remaining -= h;
        n = L;
        firstStrip = false;
    }
    state->endSpriteCommand();
}

} // namespace Zentro::GBI_S2DEX
