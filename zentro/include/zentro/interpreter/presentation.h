// What the display-list interpreter asks of the presentation layer, which gives game matrices
// and display-list calls identities that stay stable from frame to frame. The graphics glue
// defines these; graphics thread only.
#pragma once

#include <cstdint>

// The interpolation binding of the matrix loaded from RAM offset `matrixOffset`.
struct QuorixMatrixBinding {
    uint32_t id = 0; // 0 snap without interpolation, 0xFFFFFFFF not bound
    uint8_t attributes[4]{}; // byte 3: bit 0 decompose, bit 1 rigid
};

// True when the matrix is bound; the record is filled then.
bool quorix_presentation_matrix_binding(uint32_t matrixOffset, QuorixMatrixBinding* binding);
// True with an identity in 1..0xFFFFFFFE when the call at `commandOffset` (masked to 0x7FFFFF)
// starts a recorded background display list at `targetAddress`.
bool quorix_presentation_background_display_list(uint32_t commandOffset, uint32_t targetAddress, uint32_t* identity);
// True when the textured rectangle at `commandOffset` draws a recorded sky; writes its two values.
bool quorix_presentation_sky_rectangle(uint32_t commandOffset, uint32_t* first, uint32_t* second);
