/*
 * Moves console framebuffer bytes between host memory and GPU buffers, and converts between those
 * bytes and render-target images with compute shaders. copyFromRAM uploads a block of rows into a
 * pooled read buffer and decodes it into a change's pixel and boolean textures. It can also diff
 * against the previous read buffer, counting changed pixels in a shared counter buffer.
 * copyToNative encodes target rows into the newest read buffer and records a copy into a pooled
 * read-back buffer, which copyToRAM later drains in the same order. readBufferIndex,
 * writeBufferIndex and ramCopyIndex walk the pools, and resetBufferHistory rewinds them.
 */
#include "zentro/framebuffers/native_target.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Zentro {

namespace {

using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;
namespace Usage = brevin::RenderBufferUsage;

// Access bits given to buffer barriers: kReadable before a buffer is read by a shader, a copy or
// the host, kWritable before it is written.
constexpr uint32_t kReadable = 1;
constexpr uint32_t kWritable = 2;

// The description keeps only a pointer to the ranges, so callers pass the file-scope range arrays
// below, whose storage outlives the returned value.
brevin::RenderDescriptorSetDesc setDesc(const brevin::RenderDescriptorRange* ranges, uint32_t count) {
    brevin::RenderDescriptorSetDesc desc;
    desc.ranges = ranges;
    desc.rangeCount = count;
    return desc;
}

// The counter set holds only the change counter. The read set holds two formatted buffers and one
// read-write structured buffer, which copyFromRAM fills at indices 0, 1 and 2 with the current
// native buffer, the previous one and the counter. The write set holds one writable formatted
// buffer, and the native-copy set one source texture.
const brevin::RenderDescriptorRange kCounterRanges[] = {
    {brevin::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr}};
const brevin::RenderDescriptorRange kReadRanges[] = {
    {brevin::RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 1, nullptr},
    {brevin::RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 2, nullptr},
    {brevin::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 3, nullptr}};
const brevin::RenderDescriptorRange kWriteRanges[] = {
    {brevin::RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, 1, 1, nullptr}};
const brevin::RenderDescriptorRange kNativeCopyRanges[] = {
    {brevin::RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr}};

// Push constants shared by the read and write shaders: a region offset, the region size in pixels,
// format and size codes, dither settings and an HDR flag. The static_assert pins the nine 32-bit
// words at 36 bytes, so an added or resized field is caught at compile time.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};
static_assert(sizeof(FbCommonCB) == 36);

} // namespace

// width << siz is twice the bytes in a row, so siz 0, 1, 2 and 3 mean half a byte, 1, 2 and 4
// bytes per pixel. Example: 320 x 240 at siz 2 is 240 * (1280 >> 1) = 153600 bytes. The copy
// methods repeat the same expression inline.
uint32_t NativeTarget::getNativeSize(uint32_t width, uint32_t height, uint32_t siz) {
    return height * ((width << siz) >> 1);
}

// Element format of the formatted views over a native buffer. siz 0 shares the 8-bit format with
// siz 1, and any other siz gives UNKNOWN.
brevin::RenderFormat NativeTarget::getBufferFormat(uint32_t siz) {
    switch (siz) {
    case 0:
    case 1: return brevin::RenderFormat::R8_UINT;
    case 2: return brevin::RenderFormat::R16_UINT;
    case 3: return brevin::RenderFormat::R32_UINT;
    default: return brevin::RenderFormat::UNKNOWN;
    }
}

// Replaces r's GPU buffer with one of exactly size bytes. The views, descriptor set and upload
// buffer built on the old buffer are dropped first, so the copy methods rebuild them for the new
// one and the upload buffer comes back at the new size. On failure size becomes 0, so the next
// caller tries again.
bool NativeTarget::createReadBuffer(RenderWorker* worker, ReadBuffer& r, uint32_t size) {
    r.descriptorSet.reset();
    r.view.reset();
    r.altView.reset();
    r.writeView.reset();
    r.uploadBuffer.reset();
    r.buffer = worker->device->createBuffer(
        brevin::RenderBufferDesc::DefaultBuffer(size, Usage::TEXEL | Usage::STORAGE | Usage::UNORDERED_ACCESS));
    r.size = r.buffer != nullptr ? size : 0;
    return r.buffer != nullptr;
}

// Uploads rowCount rows of native bytes, decodes them into change's textures and returns how many
// pixels to treat as changed. A full read, or a read with no earlier buffer in the history,
// decodes everything and returns without waiting. Otherwise the compare shader diffs against the
// previous read buffer, and this path submits the list and waits for the count. Every creation
// failure returns 0, the same value as a compare that found nothing.
uint32_t NativeTarget::copyFromRAM(RenderWorker* worker, FramebufferChange* change, uint32_t width, uint32_t rowCount,
                                   uint32_t, uint32_t siz, uint32_t fmt, const uint8_t* bytes, bool fullRead,
                                   const ShaderLibrary* library) {
    brevin::RenderDevice* device = worker->device;
    auto fail = [](const char* what) {
        std::fprintf(stderr, "[zentro] A framebuffer read was skipped: its %s could not be created.\n", what);
        return 0u;
    };
    // The counter buffers are made once and kept. If any of the three cannot be made, both buffers
    // are dropped so the whole group is retried on the next call.
    if (counterBuffer == nullptr || counterReadback == nullptr) {
        counterBuffer = device->createBuffer(brevin::RenderBufferDesc::DefaultBuffer(4, Usage::STORAGE));
        counterReadback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(4));
        counterDescSet = device->createDescriptorSet(setDesc(kCounterRanges, 1));
        if (counterBuffer == nullptr || counterReadback == nullptr || counterDescSet == nullptr) {
            counterBuffer.reset();
            counterReadback.reset();
            return fail("change counter");
        }
        counterDescSet->setBuffer(0, counterBuffer.get());
    }
    // compare is decided before the index advances, because with readBufferIndex 0 there is no
    // earlier buffer to diff against.
    const bool compare = !fullRead && readBufferIndex > 0;
    if (readBuffers.size() <= readBufferIndex) {
        readBuffers.resize(readBufferIndex + 1);
    }
    // After the increment the previous entry sits at readBufferIndex - 2. resize can reallocate
    // the vector, which is why r and p are taken only after it.
    ReadBuffer& r = readBuffers[readBufferIndex];
    readBufferIndex++;
    ReadBuffer* p = compare ? &readBuffers[readBufferIndex - 2] : nullptr;

    // The read buffer only grows. A smaller read reuses the bigger buffer, and only its first n
    // bytes are written.
    const uint32_t n = rowCount * ((width << siz) >> 1);
    if (r.size < n && !createReadBuffer(worker, r, n)) {
        return fail("native buffer");
    }
    // Created after createReadBuffer, so it has the buffer's current size, which is at least n.
    if (r.uploadBuffer == nullptr) {
        r.uploadBuffer = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(r.size));
        if (r.uploadBuffer == nullptr) {
            return fail("staging buffer");
        }
    }
    // The view's element format follows siz, so the view is rebuilt when the size code changes
    // while the buffer itself is kept.
    if (r.view == nullptr || r.viewSiz != siz) {
        r.view = r.buffer->createBufferFormattedView(getBufferFormat(siz));
        r.viewSiz = uint8_t(siz);
    }
    if (r.descriptorSet == nullptr) {
        r.descriptorSet = device->createDescriptorSet(setDesc(kReadRanges, 3));
        if (r.descriptorSet == nullptr) {
            return fail("descriptor set");
        }
    }
    r.descriptorSet->setBuffer(0, r.buffer.get(), 0, nullptr, r.view.get());
    r.descriptorSet->setBuffer(2, counterBuffer.get());
    // The previous buffer may have been read with another siz. Its own view is left alone for that
    // size, and a separately cached altView in the current format is bound instead, so both
    // buffers are read element by element in one format.
    if (compare) {
        const brevin::RenderBufferFormattedView* previousView = nullptr;
        if (p->viewSiz == siz && p->view != nullptr) {
            previousView = p->view.get();
        } else {
            if (p->altView == nullptr || p->altViewSiz != siz) {
                p->altView = p->buffer->createBufferFormattedView(getBufferFormat(siz));
                p->altViewSiz = uint8_t(siz);
            }
            previousView = p->altView.get();
        }
        r.descriptorSet->setBuffer(1, p->buffer.get(), 0, nullptr, previousView);
    }

    // A zero-byte read maps nothing and records no copy, but the decode shaders still run.
    if (n > 0) {
        void* mapped = r.uploadBuffer->map();
        std::memcpy(mapped, bytes, n);
        const brevin::RenderRange written{0, n};
        r.uploadBuffer->unmap(0, &written);
    }

    brevin::RenderCommandList* list = worker->commandList.get();
    brevin::RenderBufferBarrier counterWritable{counterBuffer.get(), kWritable};
    // The counter is zeroed by its own dispatch before the compare shader adds to it. The barriers
    // on both sides order the clear after earlier users of the counter and before the compare.
    if (compare) {
        list->barriers(Stage::COMPUTE, &counterWritable, 1, nullptr, 0);
        list->setPipeline(library->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(counterDescSet.get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(Stage::COMPUTE, &counterWritable, 1, nullptr, 0);
    }
    brevin::RenderBufferBarrier bufferBarrier{r.buffer.get(), kWritable};
    list->barriers(Stage::COPY, &bufferBarrier, 1, nullptr, 0);
    if (n > 0) {
        list->copyBufferRegion({r.buffer.get(), 0}, {r.uploadBuffer.get(), 0}, n);
    }
    bufferBarrier.accessBits = kReadable;
    list->barriers(Stage::COMPUTE, &bufferBarrier, 1, nullptr, 0);
    // Both change textures go to GENERAL for the shader to write, then back to SHADER_READ for
    // later graphics, compute or copy work.
    const brevin::RenderTextureBarrier toGeneral[] = {{change->pixelTexture.get(), RenderTextureLayout::GENERAL},
                                                      {change->booleanTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(Stage::COMPUTE, &counterWritable, 1, toGeneral, 2);

    const ShaderRecord& record = compare ? library->fbReadAnyChanges : library->fbReadAnyFull;
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputeDescriptorSet(r.descriptorSet.get(), 0);
    list->setComputeDescriptorSet(change->writeSet.get(), 1);
    // The region starts at row 0 of the uploaded block, and the dither fields are zero on reads.
    // Groups cover 8 x 8 pixels rounded up, so 320 x 240 dispatches 40 x 30 groups.
    const FbCommonCB constants{{0, 0}, {width, rowCount}, fmt, siz, 0, 0, library->usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->dispatch((width + 7) / 8, (rowCount + 7) / 8, 1);
    const brevin::RenderTextureBarrier toRead[] = {{change->pixelTexture.get(), RenderTextureLayout::SHADER_READ},
                                                   {change->booleanTexture.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(Stage::GRAPHICS | Stage::COMPUTE | Stage::COPY, nullptr, 0, toRead, 2);
    // A full read counts every pixel as changed: 320 x 240 returns 76800.
    if (!compare) {
        return width * rowCount;
    }

    // The count comes back at once: everything recorded so far runs now.
    const brevin::RenderBufferBarrier toCopy[] = {{counterBuffer.get(), kReadable}, {counterReadback.get(), kWritable}};
    // Ending the list also submits whatever the caller recorded before this call. begin reopens
    // the list so recording can continue after the wait.
    list->barriers(Stage::COPY, toCopy, 2, nullptr, 0);
    list->copyBufferRegion({counterReadback.get(), 0}, {counterBuffer.get(), 0}, 4);
    const brevin::RenderBufferBarrier toHost{counterReadback.get(), kReadable};
    list->barriers(Stage::NONE, &toHost, 1, nullptr, 0);
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    const brevin::RenderRange readRange{0, 4};
    uint32_t count = 0;
    // The four read-back bytes are taken as a native-endian uint32 count.
    std::memcpy(&count, counterReadback->map(0, &readRange), 4);
    counterReadback->unmap(0);
    return count;
}

// Encodes rows rowStart..rowEnd of target into the newest native buffer and records their copy
// into the next read-back buffer. Nothing is waited on: the bytes are ready only after the command
// list runs, and copyToRAM reads them then. Returns false with a log line when a needed resource
// cannot be made.
bool NativeTarget::copyToNative(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart,
                                uint32_t rowEnd, uint32_t siz, uint32_t fmt, uint32_t ditherPattern,
                                uint32_t ditherRandomSeed, const ShaderLibrary* library) {
    brevin::RenderDevice* device = worker->device;
    auto fail = [](const char* what) {
        std::fprintf(stderr, "[zentro] A framebuffer write-back was skipped: its %s could not be created.\n", what);
        return false;
    };
    // Resolving first brings the single-sample copy up to date, so both getResolvedTexture and the
    // downsample read finished drawing.
    target->resolveTarget(worker, library);
    // A colour target drawn above native resolution is encoded from its box-filtered copy at its
    // integer scale, so each console pixel comes from the block of target pixels it covers.
    brevin::RenderTexture* source = target->getResolvedTexture();
    const brevin::RenderTextureView* sourceView = target->getResolvedTextureView();
    // The factor is the rounded vertical scale, so 2.0 gives 2. scaled also requires equal
    // horizontal and vertical scales, so a widened target is encoded from its resolved texture at
    // full size.
    const uint32_t factor = uint32_t(std::lround(target->resolutionScale.y));
    // fmt 5 selects the depth encoders, using the multisample variant when the target has two or
    // more samples. Every other fmt uses the colour encoder.
    const ShaderRecord* record = fmt == 5 ? (target->multisampling.sampleCount < 2 ? &library->fbWriteDepth
                                                                                    : &library->fbWriteDepthMS)
                                           : &library->fbWriteColor;
    uint32_t encodeFmt = fmt;
    uint32_t encodeSiz = siz;
    const bool scaled = factor > 1 && target->resolutionScale.x == target->resolutionScale.y;
    if (scaled && target->type != FramebufferType::Depth) {
        target->downsampleMultiplier = factor;
        target->downsampleTarget(worker, library);
        if (target->downsampledTexture == nullptr) {
            return fail("downsampled texture");
        }
        source = target->downsampledTexture.get();
        sourceView = nullptr;
    } else if (scaled && fmt == 5 && target->multisampling.sampleCount < 2) {
        // The depth words are drawn as the colour the console shows for them, box-filtered like
        // a colour target (each block holds one word) and encoded as undithered RGBA16, which
        // gives back the same 16 bits.
        if (depthAsColor == nullptr) {
            // Made once and reused for every depth target. resize only grows it, so it fits the
            // largest target passed here.
            depthAsColor = std::make_unique<RenderTarget>(target->addressForName, FramebufferType::Color,
                                                          brevin::RenderMultisampling(), library->usesHDR);
        }
        depthAsColor->resize(worker, target->width, target->height);
        depthAsColor->copyFromTarget(worker, target, 0, 0, target->width, target->height, library);
        depthAsColor->downsampleMultiplier = factor;
        depthAsColor->downsampleTarget(worker, library);
        if (depthAsColor->downsampledTexture == nullptr) {
            return fail("downsampled texture");
        }
        source = depthAsColor->downsampledTexture.get();
        sourceView = nullptr;
        record = &library->fbWriteColor;
        encodeFmt = 0;
        encodeSiz = 2;
        ditherPattern = 3;
    }
    if (target->nativeCopyDescSet == nullptr) {
        target->nativeCopyDescSet = device->createDescriptorSet(setDesc(kNativeCopyRanges, 1));
        if (target->nativeCopyDescSet == nullptr) {
            return fail("descriptor set");
        }
    }
    target->nativeCopyDescSet->setTexture(0, source, RenderTextureLayout::SHADER_READ, sourceView);
    // copyToNative can run before any read, so one empty entry is added to make readBufferIndex -
    // 1 name a slot.
    if (readBuffers.empty()) {
        readBuffers.resize(1);
        readBufferIndex = 1;
    }
    if (writeBuffers.size() <= writeBufferIndex) {
        writeBuffers.resize(writeBufferIndex + 1);
    }
    WriteBuffer& w = writeBuffers[writeBufferIndex];
    writeBufferIndex++;
    // need covers rows 0..rowEnd, not just the written rows, because the shader writes at row
    // offsets from the buffer start. Example: width 320, siz 2, rows 10..20 give rowBytes 640 and
    // need 12800.
    const uint32_t rowBytes = (width << siz) >> 1;
    const uint32_t need = rowBytes * rowEnd;
    int64_t oldIndex = -1;
    // A too-small buffer with no GPU buffer yet is created in place. One that already holds data
    // moves the write to the next slot.
    if (readBuffers[readBufferIndex - 1].size < need) {
        if (readBuffers[readBufferIndex - 1].buffer != nullptr) {
            // The rows outside this write keep their contents: the old buffer is copied over.
            oldIndex = readBufferIndex - 1;
            if (readBuffers.size() <= readBufferIndex) {
                readBuffers.resize(readBufferIndex + 1);
            }
            readBufferIndex++;
        }
        if (!createReadBuffer(worker, readBuffers[readBufferIndex - 1], need)) {
            return fail("native buffer");
        }
    }
    // Pointers are taken only now because the resizes above may move the vector's elements.
    ReadBuffer* l = &readBuffers[readBufferIndex - 1];
    ReadBuffer* oldEntry = oldIndex >= 0 ? &readBuffers[size_t(oldIndex)] : nullptr;
    // writeView and writeViewSiz are kept apart from view and viewSiz, which copyFromRAM rebuilds
    // for its own siz.
    if (l->writeView == nullptr || l->writeViewSiz != siz) {
        l->writeView = l->buffer->createBufferFormattedView(getBufferFormat(siz));
        l->writeViewSiz = uint8_t(siz);
    }
    // Read-back buffers only grow. On failure size drops to 0 so a later call retries.
    if (w.size < need) {
        w.readbackBuffer = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(need));
        w.size = w.readbackBuffer != nullptr ? need : 0;
        if (w.readbackBuffer == nullptr) {
            return fail("read-back buffer");
        }
    }
    if (w.descriptorSet == nullptr) {
        w.descriptorSet = device->createDescriptorSet(setDesc(kWriteRanges, 1));
        if (w.descriptorSet == nullptr) {
            return fail("descriptor set");
        }
    }
    w.descriptorSet->setBuffer(0, l->buffer.get(), need, nullptr, l->writeView.get());

    brevin::RenderCommandList* list = worker->commandList.get();
    // The old contents are copied in full first, and the shader then overwrites the chosen rows.
    if (oldEntry != nullptr) {
        const brevin::RenderBufferBarrier barriers[] = {{oldEntry->buffer.get(), kReadable}, {l->buffer.get(), kWritable}};
        list->barriers(Stage::COPY, barriers, 2, nullptr, 0);
        list->copyBufferRegion({l->buffer.get(), 0}, {oldEntry->buffer.get(), 0}, oldEntry->size);
    }
    const brevin::RenderBufferBarrier writable{l->buffer.get(), kWritable};
    const brevin::RenderTextureBarrier sourceRead{source, RenderTextureLayout::SHADER_READ};
    list->barriers(Stage::COMPUTE, &writable, 1, &sourceRead, 1);
    list->setPipeline(record->pipeline.get());
    list->setComputePipelineLayout(record->pipelineLayout.get());
    const FbCommonCB constants{{0, rowStart}, {width, rowEnd - rowStart}, encodeFmt, encodeSiz, ditherPattern, ditherRandomSeed,
                               library->usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(w.descriptorSet.get(), 0);
    list->setComputeDescriptorSet(target->nativeCopyDescSet.get(), 1);
    list->dispatch((width + 7) / 8, (rowEnd - rowStart + 7) / 8, 1);
    // Only the written rows go to the read-back buffer, at the same byte offset. Rows 10..20 at
    // 640 bytes a row copy 6400 bytes from offset 6400.
    const brevin::RenderBufferBarrier toCopy[] = {{l->buffer.get(), kReadable}, {w.readbackBuffer.get(), kWritable}};
    list->barriers(Stage::COPY, toCopy, 2, nullptr, 0);
    const uint64_t offset = uint64_t(rowStart) * rowBytes;
    const uint64_t bytes = uint64_t(rowEnd - rowStart) * rowBytes;
    if (bytes > 0) {
        list->copyBufferRegion({w.readbackBuffer.get(), offset}, {l->buffer.get(), offset}, bytes);
    }
    const brevin::RenderBufferBarrier toHost{w.readbackBuffer.get(), kReadable};
    list->barriers(Stage::NONE, &toHost, 1, nullptr, 0);
    return true;
}

// Copies rows rowStart..rowEnd out of the next read-back buffer. Calls must follow the order of
// the copyToNative calls that filled the buffers, since ramCopyIndex advances even when nothing is
// copied. dst receives the rows from its first byte, not at their row offset.
void NativeTarget::copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz, uint8_t* dst) {
    if (ramCopyIndex >= writeBuffers.size()) {
        return;
    }
    WriteBuffer& w = writeBuffers[ramCopyIndex];
    ramCopyIndex++;
    const uint64_t rowBytes = (width << siz) >> 1;
    // rowBytes is 64-bit, so both products are computed in 64 bits.
    const uint64_t begin = rowStart * rowBytes;
    const uint64_t end = rowEnd * rowBytes;
    // Skipped when the buffer was never made, is smaller than the rows asked for, or the range is
    // empty.
    if (w.readbackBuffer == nullptr || end > w.size || end <= begin) {
        return;
    }
    const brevin::RenderRange range{begin, end};
    const auto* mapped = static_cast<const uint8_t*>(w.readbackBuffer->map(0, &range));
    std::memcpy(dst, mapped + begin, end - begin);
    w.readbackBuffer->unmap(0);
}

// Moves the newest read buffer to entry 0, so the next copyFromRAM, which uses entry 1, diffs
// against it. The buffer swapped out is reused later. The write-back and RAM-copy pools restart
// from their first entry.
void NativeTarget::resetBufferHistory() {
    if (readBufferIndex >= 2) {
        std::swap(readBuffers[readBufferIndex - 1], readBuffers[0]);
        readBufferIndex = 1;
    }
    writeBufferIndex = 0;
    ramCopyIndex = 0;
}

} // namespace Zentro
