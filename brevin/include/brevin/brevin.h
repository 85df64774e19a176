// The renderer's graphics-device interface. The renderer core speaks only these interfaces; the
// one back end (brevin_vulkan) implements them. Objects made by a create operation belong to the
// caller alone and keep plain pointers to their creator, so children must be destroyed before
// their creator (views before resources, everything before the device, the device before the
// interface). Nothing here is internally synchronised except queue submission and present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Declares the abstract graphics-device interface that the renderer core programs against, with
// one back end implementing it. Control flows from CreateVulkanInterface to a RenderInterface,
// then to a RenderDevice that makes queues, buffers, textures, pipelines, descriptor sets and
// synchronisation objects. A queue in turn makes command lists and swap chains. Callers fill plain
// description records, often with pointer-and-count pairs into their own arrays, and pass them to
// the create operations. Command lists are recorded between begin and end and handed to
// executeCommandLists with semaphores and an optional fence. A swap-chain frame runs
// acquireTexture, then recording and submission, then present with the same texture index.
struct SDL_Window;

namespace brevin {

// Enumerations: 0 is "unknown" unless noted; most are the Vulkan value plus one.

enum class RenderDeviceKind : uint32_t { UNKNOWN = 0, INTEGRATED_GPU = 1, DISCRETE_GPU = 2, VIRTUAL_GPU = 3, CPU = 4 };

// Reported in RenderInterfaceFeatures::shaderFormat and passed with the bytes to
// RenderDevice::createShader.
enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, DXIL = 1, SPIRV = 2 };

// Chooses the kind of queue that RenderDevice::createCommandQueue makes; its command lists come
// from that queue.
enum class RenderCommandListType : uint32_t { UNKNOWN = 0, GRAPHICS = 1, COMPUTE = 2, COPY = 3 };

// The RenderBufferDesc helpers pick DEVICE, UPLOAD or READBACK; none of them picks DEVICE_UPLOAD,
// so that kind must be set by hand.
enum class RenderMemoryKind : uint32_t { UNKNOWN = 0, DEVICE = 1, UPLOAD = 2, READBACK = 3, DEVICE_UPLOAD = 4 };

enum class RenderImageType : uint32_t { UNKNOWN = 0, IMAGE_1D = 1, IMAGE_2D = 2, IMAGE_3D = 3 };

enum class RenderViewType : uint32_t { UNKNOWN = 0, VIEW_1D = 1, VIEW_2D = 2, VIEW_3D = 3, VIEW_CUBE = 4 };

// An exception to the rule that 0 is unknown: OPTIMAL is 0, so a zero-initialised or default
// texture description gets optimal tiling.
enum class RenderTiling : uint32_t { OPTIMAL = 0, LINEAR = 1 };

enum class RenderFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

enum class RenderMipFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

enum class RenderAddressMode : uint32_t {
    UNKNOWN = 0, REPEAT = 1, MIRRORED_REPEAT = 2, CLAMP_TO_EDGE = 3, CLAMP_TO_BORDER = 4, MIRROR_CLAMP_TO_EDGE = 5
};

enum class RenderCompareOp : uint32_t {
    UNKNOWN = 0, NEVER = 1, LESS = 2, EQUAL = 3, LESS_OR_EQUAL = 4, GREATER = 5, NOT_EQUAL = 6, GREATER_OR_EQUAL = 7,
    ALWAYS = 8
};

enum class RenderSamplerBorder : uint32_t { UNKNOWN = 0, TRANSPARENT_BLACK = 1, OPAQUE_BLACK = 2, OPAQUE_WHITE = 3 };

// One byte each. IDENTITY is 0, so the zero-initialised swizzle[4] of RenderTextureViewDesc leaves
// every channel as it is.
enum class RenderComponentSwizzle : uint8_t { IDENTITY = 0, ZERO = 1, ONE = 2, R = 3, G = 4, B = 5, A = 6 };

enum class RenderAccelerationStructureLevel : uint32_t { UNKNOWN = 0, TOP = 1, BOTTOM = 2 };

// Named in texture barriers and in RenderDescriptorSet::setTexture, which states the layout the
// texture will be in when the set is used.
enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0, GENERAL = 1, SHADER_READ = 2, COLOR_WRITE = 3, DEPTH_WRITE = 4, DEPTH_READ = 5, COPY_SOURCE = 6,
    COPY_DEST = 7, RESOLVE_SOURCE = 8, RESOLVE_DEST = 9, PRESENT = 10
};

// The mode argument of RenderCommandList::resolveTextureRegion.
enum class RenderResolveMode : uint32_t { UNKNOWN = 0, MIN = 1, AVERAGE = 2, MAX = 3 };

// Kinds of descriptor ranges; 7 to 10 all become storage buffers in the Vulkan back end.
enum class RenderDescriptorRangeType : uint32_t {
    // Given per range in RenderDescriptorRange::type; a range holds count descriptors of one kind.
    UNKNOWN = 0, CONSTANT_BUFFER = 1, FORMATTED_BUFFER = 2, READ_WRITE_FORMATTED_BUFFER = 3, TEXTURE = 4,
    READ_WRITE_TEXTURE = 5, SAMPLER = 6, STRUCTURED_BUFFER = 7, READ_WRITE_STRUCTURED_BUFFER = 8, BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10, ACCELERATION_STRUCTURE = 11
};

// RenderFormatSize works on numeric ranges of these values, so renumbering or inserting an entry
// changes the sizes it returns.
enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS = 1, R32G32B32A32_SFLOAT = 2, R32G32B32A32_UINT = 3, R32G32B32A32_SINT = 4,
    R32G32B32_TYPELESS = 5, R32G32B32_SFLOAT = 6, R32G32B32_UINT = 7, R32G32B32_SINT = 8,
    R16G16B16A16_TYPELESS = 9, R16G16B16A16_SFLOAT = 10, R16G16B16A16_UNORM = 11, R16G16B16A16_UINT = 12,
    R16G16B16A16_SNORM = 13, R16G16B16A16_SINT = 14, R32G32_TYPELESS = 15, R32G32_SFLOAT = 16,
    RESERVED_17 = 17, RESERVED_18 = 18,
    R8G8B8A8_TYPELESS = 19, R8G8B8A8_UNORM = 20, R8G8B8A8_UINT = 21, R8G8B8A8_SNORM = 22, R8G8B8A8_SINT = 23,
    B8G8R8A8_UNORM = 24, R16G16_TYPELESS = 25, R16G16_SFLOAT = 26, R16G16_UNORM = 27, R16G16_UINT = 28,
    R16G16_SNORM = 29, R16G16_SINT = 30, R32_TYPELESS = 31, D32_SFLOAT = 32, D32_SFLOAT_S8_UINT = 33,
    R32_SFLOAT = 34, R32_UINT = 35, R32_SINT = 36, R8G8_TYPELESS = 37, R8G8_UNORM = 38, R8G8_UINT = 39,
    R8G8_SNORM = 40, R8G8_SINT = 41, R16_TYPELESS = 42, R16_SFLOAT = 43, D16_UNORM = 44, R16_UNORM = 45,
    R16_UINT = 46, R16_SNORM = 47, R16_SINT = 48, R8_TYPELESS = 49, R8_UNORM = 50, R8_UINT = 51, R8_SNORM = 52,
    R8_SINT = 53, BC1_TYPELESS = 54, BC1_RGBA_UNORM = 55, BC1_RGBA_SRGB = 56, BC2_TYPELESS = 57, BC2_UNORM = 58,
    BC2_SRGB = 59, BC3_TYPELESS = 60, BC3_UNORM = 61, BC3_SRGB = 62, BC4_TYPELESS = 63, BC4_UNORM = 64,
    BC4_SNORM = 65, BC5_TYPELESS = 66, BC5_UNORM = 67, BC5_SNORM = 68, BC6H_TYPELESS = 69, BC6H_UFLOAT = 70,
    BC6H_SFLOAT = 71, BC7_TYPELESS = 72, BC7_UNORM = 73, BC7_SRGB = 74
};

// Bytes per texel, or per 4x4 block for the block-compressed formats (BC1 and BC4 8, the others
// 16). The typeless values of BC5, BC6H and BC7 (66, 69, 72) give 1, as the table has them, and so
// do values outside 1 to 74; size a block-compressed upload by its typed format.
constexpr uint32_t RenderFormatSize(RenderFormat format) {
    // Compares the raw number so that contiguous runs of formats can share one range test.
    const auto value = static_cast<uint32_t>(format);
    // The four-channel 32-bit formats: 4 channels of 4 bytes.
    if (value >= 1 && value <= 4) return 16;
    if (value >= 5 && value <= 8) return 12;
    // Covers both the four-channel 16-bit formats (9 to 14) and the two-channel 32-bit ones (15,
    // 16); both are 8 bytes per texel.
    if (value >= 9 && value <= 18) return 8;
    // D32_SFLOAT_S8_UINT needs its own test because it sits between 4-byte formats (D32_SFLOAT is
    // 32, R32_SFLOAT is 34).
    if (value == 33) return 8;
    // 4-byte formats, including B8G8R8A8_UNORM (24) and D32_SFLOAT (32), with 33 skipped by
    // splitting the range.
    if ((value >= 19 && value <= 32) || (value >= 34 && value <= 36)) return 4;
    // Two-byte formats, D16_UNORM (44) among them.
    if (value >= 37 && value <= 48) return 2;
    if (value >= 49 && value <= 53) return 1;
    // BC1 and BC4 blocks. For example, a 256x256 BC1_RGBA_UNORM level is 64x64 blocks of 8 bytes,
    // which is 32768 bytes.
    if ((value >= 54 && value <= 56) || (value >= 63 && value <= 65)) return 8;
    // BC2 and BC3 (57 to 62) plus only the typed values of BC5, BC6H and BC7; 66, 69 and 72 are
    // left out and reach the fallback.
    if ((value >= 57 && value <= 62) || value == 67 || value == 68 || value == 70 || value == 71 || value == 73 ||
        value == 74) {
        return 16;
    }
    // UNKNOWN (0) also lands here, so a size computed from an unset format is 1, not 0, and cannot
    // be told apart from an 8-bit format by its size.
    return 1;
}

// Bit sets (u32 masks).
namespace RenderBufferUsage {
// Each value is a separate bit, so any combination can be ORed into a RenderBufferUsageFlags.
enum : uint32_t {
    VERTEX = 0x1, INDEX = 0x2, STORAGE = 0x4, UNIFORM = 0x8, TEXEL = 0x10, AS_STORAGE = 0x20, AS_BUILD_INPUT = 0x40,
    AS_SCRATCH = 0x80, SHADER_BINDING_TABLE = 0x100,
    // Written by compute work. Vulkan has no usage of its own for it (STORAGE is what a shader
    // writes through), so the Vulkan back end adds nothing for this bit.
    UNORDERED_ACCESS = 0x200
};
}
using RenderBufferUsageFlags = uint32_t;

namespace RenderTextureUsage {
// ColorTarget and DepthTarget set COLOR_TARGET and DEPTH_TARGET; the other bits must be added to
// usage by hand.
enum : uint32_t { COLOR_TARGET = 0x1, DEPTH_TARGET = 0x2, STORAGE = 0x4, UNUSED_8 = 0x8, CUBE_COMPATIBLE = 0x10 };
}
using RenderTextureUsageFlags = uint32_t;

namespace RenderShaderStage {
// Powers of two, so stages OR into masks such as RenderPushConstantRange::stageFlags. For example,
// VERTEX | PIXEL is 5.
enum : uint32_t {
    VERTEX = 1, GEOMETRY = 2, PIXEL = 4, COMPUTE = 8, RAY_GENERATION = 16, ANY_HIT = 32, CLOSEST_HIT = 64, MISS = 128,
    INTERSECTION_UNMAPPED = 256, CALLABLE = 512
};
}

namespace RenderBarrierStage {
// The stages argument of RenderCommandList::barriers; NONE is 0 and the other bits combine.
enum : uint32_t { NONE = 0, GRAPHICS = 1, COMPUTE = 2, COPY = 4 };
}

// Forward declarations, so that the description records below can point at interface objects
// declared further down.
class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipeline;
class RenderPipelineLayout;
class RenderDescriptorSet;
class RenderCommandList;
class RenderCommandQueue;
class RenderCommandFence;
class RenderCommandSemaphore;
class RenderSwapChain;
class RenderPool;
class RenderFramebuffer;
class RenderQueryPool;
class RenderAccelerationStructure;

// Records owned by the interface and the device.

struct RenderInterfaceFeatures {
    // Returned by RenderInterface::getCapabilities before any device exists.
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

// Returned by RenderDevice::getCapabilities. Each flag defaults to false and maxTexture2DSize to
// 0, so a field a back end leaves untouched reads as absent.
struct RenderDeviceFeatures {
    bool geometryShader = false;
    bool rayTracing = false;
    bool sampleLocations = false;
    bool resolveModes = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTexture2DSize = 0;
    bool largeVideoMemory = false;
    bool unifiedMemory = false;
    bool deviceUploadMemory = false;
};

// Returned by RenderDevice::getDescription; name stays "Unknown" and the numbers stay 0 unless the
// back end fills them.
struct RenderDeviceInfo {
    std::string name = "Unknown";
    RenderDeviceKind kind = RenderDeviceKind::UNKNOWN;
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Resource descriptions.

struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;
    RenderBufferReference() = default;
    // Not explicit, so a bare const RenderBuffer* converts wherever a reference is expected, with
    // offset 0.
    RenderBufferReference(const RenderBuffer* buffer, uint64_t offset = 0) : ref(buffer), offset(offset) {}
};

// The optional byte range handed to RenderBuffer::map and unmap; a null pointer there is the
// default.
struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// Aggregate order matters: the helpers below return braced lists in the order size, memoryKind,
// usage, dedicated, so reordering these fields would scramble them.
struct RenderBufferDesc {
    uint64_t size = 0;
    RenderMemoryKind memoryKind = RenderMemoryKind::UNKNOWN;
    RenderBufferUsageFlags usage = 0;
    bool dedicated = false;

    // Device-local memory; usage has no default here because such a buffer is reached only through
    // the listed uses.
    static RenderBufferDesc DefaultBuffer(uint64_t size, RenderBufferUsageFlags usage) {
        return {size, RenderMemoryKind::DEVICE, usage, false};
    }
    // Host-visible staging memory; usage defaults to 0. For example, UploadBuffer(1024) yields
    // {1024, UPLOAD, 0, false}.
    static RenderBufferDesc UploadBuffer(uint64_t size, RenderBufferUsageFlags usage = 0) {
        return {size, RenderMemoryKind::UPLOAD, usage, false};
    }
    // Memory the host reads back; same shape as UploadBuffer with READBACK.
    static RenderBufferDesc ReadbackBuffer(uint64_t size, RenderBufferUsageFlags usage = 0) {
        return {size, RenderMemoryKind::READBACK, usage, false};
    }
};

// Signed one-byte coordinates, one entry of RenderMultisampling::sampleLocations.
struct RenderSampleLocation {
    int8_t x = 0;
    int8_t y = 0;
};

// Shared by texture and graphics-pipeline descriptions. sampleCount 1 is the single-sample
// default, and the fixed array holds up to 16 custom locations.
struct RenderMultisampling {
    uint32_t sampleCount = 1;
    RenderSampleLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

// A default-constructed record has imageType UNKNOWN and zero extents, mip levels and layers; the
// static helpers fill a usable 2D one.
struct RenderTextureDesc {
    RenderImageType imageType = RenderImageType::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t arrayLayers = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTiling tiling = RenderTiling::OPTIMAL;
    // Untyped and non-owning; the pointer is only stored here.
    const void* clearValue = nullptr;
    RenderTextureUsageFlags usage = 0;
    bool dedicated = false;

    // Sets depth and arrayLayers to 1 and leaves single sampling, optimal tiling, no clear value
    // and no dedicated memory. For example, Texture2D(1920, 1080, 1, R8G8B8A8_UNORM) is a
    // one-level 1920x1080 image.
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureUsageFlags usage = 0) {
        RenderTextureDesc desc;
        desc.imageType = RenderImageType::IMAGE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = mipLevels;
        desc.arrayLayers = 1;
        desc.format = format;
        desc.usage = usage;
        return desc;
    }
    // A single mip level, usable as a colour target.
    static RenderTextureDesc ColorTarget(uint32_t width, uint32_t height, RenderFormat format) {
        return Texture2D(width, height, 1, format, RenderTextureUsage::COLOR_TARGET);
    }
    // A single mip level, usable as a depth target.
    static RenderTextureDesc DepthTarget(uint32_t width, uint32_t height, RenderFormat format) {
        return Texture2D(width, height, 1, format, RenderTextureUsage::DEPTH_TARGET);
    }
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderViewType viewType = RenderViewType::UNKNOWN;
    // All-ones, the same value as Vulkan's VK_REMAINING_MIP_LEVELS and VK_REMAINING_ARRAY_LAYERS,
    // used as the default for both counts.
    uint32_t mipLevelCount = 0xFFFFFFFFu;
    uint32_t firstMipLevel = 0;
    uint32_t arrayLayerCount = 0xFFFFFFFFu;
    uint32_t firstArrayLayer = 0;
    // Zero-initialised, which is IDENTITY for all four channels.
    RenderComponentSwizzle swizzle[4] = {};
};

// Passed to RenderDevice::createPool; the pool's createBuffer and createTexture then allocate from
// it instead of the device.
struct RenderPoolDesc {
    RenderMemoryKind memoryKind = RenderMemoryKind::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool linearAlgorithm = false;
    // Restricts the pool to buffers on back ends whose heaps separate buffers from textures;
    // Vulkan memory serves both, so the Vulkan back end ignores it.
    bool allowOnlyBuffers = false;
};

// The defaults give trilinear filtering, repeat addressing and no comparison. maxAnisotropy is 16,
// but anisotropy stays off until anisotropyEnable is set.
struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipFilter mipFilter = RenderMipFilter::LINEAR;
    RenderAddressMode addressModeU = RenderAddressMode::REPEAT;
    RenderAddressMode addressModeV = RenderAddressMode::REPEAT;
    RenderAddressMode addressModeW = RenderAddressMode::REPEAT;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnable = false;
    RenderCompareOp compareOp = RenderCompareOp::LESS;
    bool compareEnable = false;
    RenderSamplerBorder borderColor = RenderSamplerBorder::TRANSPARENT_BLACK;
    float minLod = 0.0f;
    // 1000 is far above the at most 32 mip levels a uint32_t extent allows, so by default the
    // upper LOD limit does not cut off any level.
    float maxLod = 1000.0f;
};

// window is a non-owning SDL window pointer, also returned by RenderSwapChain::getWindow; two
// images by default.
struct RenderSwapChainDesc {
    SDL_Window* window = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t imageCount = 2;
    bool usePresentWait = false;
    uint32_t maxPendingPresents = 0;
};

// The structure is placed inside a caller-made buffer at buffer's offset and takes size bytes
// there.
struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureLevel level = RenderAccelerationStructureLevel::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

// Descriptor sets.

struct RenderDescriptorRange {
    // Describes count descriptors of one type starting at binding. immutableSamplers is an array
    // of sampler pointers, or null when there are none.
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    const RenderSampler* const* immutableSamplers = nullptr;
};

// ranges points at rangeCount entries. Only the final entry can be the variable-sized one, with
// variableRangeSize giving its length.
struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* ranges = nullptr;
    uint32_t rangeCount = 0;
    bool lastRangeIsVariable = false;
    uint32_t variableRangeSize = 0;
};

// Passed to RenderDescriptorSet::setBuffer for structured access: the element stride in bytes and
// the first element.
struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

// Pipelines.

struct RenderPushConstantRange {
    uint32_t index = 0;
    uint32_t binding = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t stageFlags = 0;
};

// Two pointer-and-count pairs: push-constant ranges and descriptor-set descriptions. The set
// descriptions' order gives the setIndex used when binding sets.
struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangeCount = 0;
    const RenderDescriptorSetDesc* setDescs = nullptr;
    uint32_t setDescCount = 0;
    // Layout flags of back ends with root signatures (a layout local to ray-tracing shaders, and
    // one that admits vertex input). A Vulkan pipeline layout has neither, so both are ignored there.
    bool isLocal = false;
    bool allowInputLayout = false;
};

// value is 32 bits, so a float constant must be passed as its bit pattern.
struct RenderSpecializationConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

// pipelineLayout and computeShader are non-owning pointers to objects that must already exist.
struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecializationConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    // The shader's workgroup size, which callers divide their dispatch extents by. SPIR-V carries
    // it in the shader itself, and the Vulkan back end takes it from there.
    uint32_t threadGroupSizeX = 1;
    uint32_t threadGroupSizeY = 1;
    uint32_t threadGroupSizeZ = 1;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    // A plain number rather than an enum, so only the two values named here have a meaning.
    uint32_t classification = 1;  // 1 per vertex, 2 per instance
};

// Carries both a semantic name and index and a location; alignedByteOffset is the byte offset
// within a vertex of the slot named by slotIndex.
struct RenderVertexAttribute {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

// Interface values of the fixed-function enumerations: the Vulkan value plus one, except the
// blend factors and logic operations, which have their own numbering.
namespace RenderStencilOp { enum : uint32_t { KEEP = 1, ZERO, REPLACE, INCREMENT_AND_CLAMP, DECREMENT_AND_CLAMP, INVERT, INCREMENT_AND_WRAP, DECREMENT_AND_WRAP }; }
namespace RenderBlendOp { enum : uint32_t { ADD = 1, SUBTRACT, REV_SUBTRACT, MIN, MAX }; }
namespace RenderCullMode { enum : uint32_t { NONE = 1, FRONT, BACK }; }
namespace RenderPrimitiveTopology { enum : uint32_t { POINT_LIST = 1, LINE_LIST, LINE_STRIP, TRIANGLE_LIST, TRIANGLE_STRIP, TRIANGLE_FAN }; }
namespace RenderFrontFace { enum : uint32_t { CLOCKWISE = 1, COUNTER_CLOCKWISE = 2 }; }
namespace RenderBlend {
// Counted upward from ZERO = 1. For example, SRC_ALPHA is 5 and INV_SRC_ALPHA is 6.
enum : uint32_t {
    ZERO = 1, ONE, SRC_COLOR, INV_SRC_COLOR, SRC_ALPHA, INV_SRC_ALPHA, DEST_ALPHA, INV_DEST_ALPHA, DEST_COLOR,
    INV_DEST_COLOR, SRC_ALPHA_SAT, BLEND_FACTOR, INV_BLEND_FACTOR, SRC1_COLOR, INV_SRC1_COLOR, SRC1_ALPHA,
    INV_SRC1_ALPHA
};
}
namespace RenderLogicOp {
// Counted upward from CLEAR = 1, so NOOP, the pipeline default, is 5.
enum : uint32_t {
    CLEAR = 1, SET, COPY, COPY_INVERTED, NOOP, INVERT, AND, NAND, OR, NOR, XOR, EQUIV, AND_REVERSE, AND_INVERTED,
    OR_REVERSE, OR_INVERTED
};
}

// The defaults ONE, ZERO and ADD make the source replace the destination. A write mask of 0xF
// keeps all four channels.
struct RenderTargetBlend {
    bool blendEnabled = false;
    uint32_t srcBlend = RenderBlend::ONE;
    uint32_t dstBlend = RenderBlend::ZERO;
    uint32_t blendOp = RenderBlendOp::ADD;
    uint32_t srcBlendAlpha = RenderBlend::ONE;
    uint32_t dstBlendAlpha = RenderBlend::ZERO;
    uint32_t blendOpAlpha = RenderBlendOp::ADD;
    uint8_t renderTargetWriteMask = 0xF;
};

// The defaults keep the stored stencil value and pass the test in all cases.
struct RenderStencilFace {
    uint32_t passOp = RenderStencilOp::KEEP;
    uint32_t failOp = RenderStencilOp::KEEP;
    uint32_t depthFailOp = RenderStencilOp::KEEP;
    RenderCompareOp function = RenderCompareOp::ALWAYS;
};

// Blend and format data sit in fixed 8-entry arrays, with renderTargetCount saying how many are
// used. Depth and stencil testing are off by default, though depthFunction is already LESS.
// Culling is off, with triangle lists and clockwise front faces.
struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    RenderCompareOp depthFunction = RenderCompareOp::LESS;
    // On by default, unlike the other depth switches.
    bool depthClipEnabled = true;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;
    uint32_t stencilWriteMask = 0xFF;
    uint32_t stencilReference = 0;
    RenderStencilFace stencilFrontFace;
    RenderStencilFace stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    uint32_t primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    uint32_t cullMode = RenderCullMode::NONE;
    uint32_t frontFace = RenderFrontFace::CLOCKWISE;
    RenderFormat renderTargetFormat[8] = {};
    RenderTargetBlend renderTargetBlend[8] = {};
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    uint32_t logicOp = RenderLogicOp::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderVertexAttribute* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecializationConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// Ray tracing.

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    // Tags what each exported shader symbol is within a ray-tracing library.
    UNKNOWN = 0, RAYGEN = 1, MISS = 2, CLOSEST_HIT = 3, ANY_HIT = 4, INTERSECTION = 5, CALLABLE = 6
};

// importName is the name in the shader; exportName is the name the pipeline knows it by.
struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr;
    const RenderSpecializationConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// One shader module with symbolsCount symbol records taken from it.
struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

// A hit group is known by name and refers to the symbols that form it by their names.
struct RenderRaytracingPipelineHitGroup {
    const char* name = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

// previousPipeline, passed alongside this to createRaytracingPipeline, is kept separate from the
// description.
struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxRecursionDepth = 1;
};

// Returned by RenderPipeline::getProgram for a name; lists of these form the shader-binding
// groups.
struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

// Both buffers are non-owning references with offsets. vertexStride is the byte distance between
// vertices.
struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = true;
};

// setBottomLevelASBuildInfo takes this by non-const reference and buildBottomLevelAS by const
// reference, so it is filled first and built from afterwards. scratchSize and
// accelerationStructureSize are there for the caller to size the buffers.
struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    // Opaque bytes made by the device; callers only hand them back.
    std::vector<uint8_t> buildData;
    std::vector<uint32_t> meshPrimitiveCounts;  // per mesh, in mesh order
};

// Refers to its bottom-level structure through a buffer reference. instanceMask 0xFF sets all
// eight mask bits.
struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;
    uint32_t instanceMask = 0xFF;
    uint32_t instanceContributionToHitGroupIndex = 0;
    bool cullDisable = false;
    // Three rows of four: the 3x3 part is the identity and the fourth column, the translation, is
    // zero.
    float transform[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Filled by setTopLevelASBuildInfo and passed to buildTopLevelAS together with a buffer of
// instances.
struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> buildData;
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

// A list of pipelineProgramsCount programs for one group of the table.
struct RenderShaderBindingGroup {
    const RenderPipelineProgram* pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

// Where one group lies in the table: byte offset and size, per-record stride and the index of its
// first record.
struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

// setShaderBindingTableInfo fills it. tableBufferData holds the table's bytes, and groups gives
// the layout that traceRays takes with the buffer holding them.
struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

// Command-list arguments.

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    // A uint32_t byte size, so one view covers at most 4 GiB minus one byte.
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderViewport {
    // The depth range defaults to 0 to 1; width and height default to 0.
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 1.0f;
};

struct RenderRect {
    // Edges rather than a size. For example, left 10 and right 30 is 20 wide.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct RenderBox {
    // Six edges, with front and back bounding depth, as in RenderRect.
    int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

struct RenderColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct RenderBufferBarrier {
    // A mutable pointer, unlike the const buffer pointers of copies and views; accessBits is a raw
    // mask.
    RenderBuffer* buffer = nullptr;
    uint32_t accessBits = 0;
};

struct RenderTextureBarrier {
    // Also a mutable pointer; layout is the only layout the barrier names.
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

// Picks which half of RenderTextureCopyLocation is read: subresource for a texture,
// placedFootprint for a buffer.
enum class RenderTextureCopyType : uint32_t { UNKNOWN = 0, SUBRESOURCE = 1, PLACED_FOOTPRINT = 2 };

// Each factory sets only one of texture and buffer and fills only the nested struct matching the
// type it sets.
struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    struct {
        uint32_t mipLevel = 0;
        uint32_t arrayIndex = 0;
    } subresource;
    struct {
        // PlacedFootprint never sets this, so it stays 0 unless assigned after the call.
        uint32_t format = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 0;
        uint32_t rowWidth = 0;
        uint64_t offset = 0;
    } placedFootprint;

    // Addresses one mip level of one array layer; both default to 0.
    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t mipLevel = 0,
                                                 uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.mipLevel = mipLevel;
        location.subresource.arrayIndex = arrayIndex;
        return location;
    }
    // Describes an image laid out in a buffer: extents, rowWidth and a byte offset into the
    // buffer.
    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, uint32_t width, uint32_t height,
                                                     uint32_t depth, uint32_t rowWidth, uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint.width = width;
        location.placedFootprint.height = height;
        location.placedFootprint.depth = depth;
        location.placedFootprint.rowWidth = rowWidth;
        location.placedFootprint.offset = offset;
        return location;
    }
};

// colorAttachments and colorAttachmentViews share colorAttachmentsCount as their length. The depth
// attachment is a single optional pointer pair.
struct RenderFramebufferDesc {
    const RenderTexture* const* colorAttachments = nullptr;
    const RenderTextureView* const* colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

// Interface classes. The order of the virtual operations is part of the interface.

class RenderBufferFormattedView {
public:
    // A virtual destructor in each class lets a std::unique_ptr of the base delete the back-end
    // object.
    virtual ~RenderBufferFormattedView() = default;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // Counted: every successful map needs one unmap. Null when mapping failed.
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    // Must be paired with a successful map on the same subresource; writtenRange tells which bytes
    // were changed, or null for none given.
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual uint64_t getDeviceAddress() const = 0;
    // Not virtual; for example, buffer->at(256) is a reference 256 bytes into the buffer.
    RenderBufferReference at(uint64_t offset) const { return RenderBufferReference(this, offset); }
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    // The view keeps a plain pointer to this texture, so it must be destroyed first.
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) = 0;
    virtual void setName(const std::string& name) = 0;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
};

class RenderPool {
public:
    virtual ~RenderPool() = default;
    // Same contract as the RenderDevice calls of the same names, but the memory comes from this
    // pool.
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
    virtual void setName(const std::string& name) = 0;
};

class RenderQueryPool {
public:
    virtual ~RenderQueryPool() = default;
    // Together these read back a pool made by createQueryPool; command lists address its queries
    // by index with resetQueryPool and writeTimestamp.
    virtual void queryResults() = 0;
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
};

class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // The optional structured and formatted views pick how a shader sees the buffer.
    // descriptorIndex counts across the set's ranges.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string& name) const = 0;
    // The handle used to fill RenderShaderBindingGroup lists for setShaderBindingTableInfo.
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
};

class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
};

// Recording runs between begin and end. Descriptor-set and push-constant calls take no layout, so
// they follow the matching set*PipelineLayout call. The finished list is submitted through
// RenderCommandQueue::executeCommandLists.
class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // stages takes RenderBarrierStage bits; both arrays are pointer-and-count pairs.
    virtual void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                          const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) = 0;
    // Counts of thread groups, not threads. For example, 1920 pixels with threadGroupSizeX 8 is a
    // count of 240.
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    // baseVertexLocation is signed, so indices can be shifted down as well as up.
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndexLocation, int32_t baseVertexLocation,
                                      uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                         uint32_t size = 0) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                          uint32_t size = 0) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    // A buffer reference bound straight to a root-descriptor index instead of through a descriptor
    // set.
    virtual void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                            uint32_t size = 0) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView* view) = 0;
    // inputSlots supplies the strides for the views; startSlot is the first slot bound.
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                  const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect* scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    virtual void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) = 0;
    // With no rects given (null, count 0), the call names no region; attachmentIndex picks the
    // colour attachment of the bound framebuffer.
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    // Destination first, then source, like memcpy; size is in bytes from each reference's offset.
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    // Destination first; dstX, dstY and dstZ place the copy, and a null srcBox names no source
    // box.
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                   const RenderTextureCopyLocation& srcLocation, uint32_t dstX = 0, uint32_t dstY = 0,
                                   uint32_t dstZ = 0, const RenderBox* srcBox = nullptr) = 0;
    // Whole-object copies with no region, destination first.
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture* srcTexture, const RenderRect* srcRect,
                                      RenderResolveMode resolveMode) = 0;
    // The scratch buffer and buildInfo come from the sizes and data filled by
    // setBottomLevelASBuildInfo.
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo& buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo& buildInfo) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) = 0;
    // The texture's contents need not be kept. Vulkan discards only through a render pass's load
    // operation, which this interface chooses by itself, so the Vulkan back end records nothing
    // and the texture keeps its layout.
    virtual void discardTexture(const RenderTexture* texture) = 0;
};

// present and acquireTexture return false when the swap chain must be re-created (out of date, a
// lost surface); a device the driver reports lost, here or in any other call of a queue or swap
// chain, ends the run through the fatal path instead.
class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    // textureIndex is the one acquireTexture gave; the present waits on the listed semaphores,
    // typically those the frame's submission signals.
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    // Its bool result, like acquireTexture's, reports whether the swap chain is usable;
    // needsResize can be polled before this.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    // Signals signalSemaphore when the image is ready and writes its index through textureIndex;
    // that semaphore is then waited on by the submission.
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual SDL_Window* getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    // Command lists and swap chains come from a queue, not from the device.
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) = 0;
    // False when the submission failed (the fence is then not signalled by it); a lost device ends
    // the run instead.
    virtual bool executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore* const* waitSemaphores = nullptr,
                                     uint32_t waitSemaphoreCount = 0,
                                     RenderCommandSemaphore* const* signalSemaphores = nullptr,
                                     uint32_t signalSemaphoreCount = 0,
                                     RenderCommandFence* signalFence = nullptr) = 0;
    // Waits for the fence with no time limit: a slow device is waited out, however long it takes.
    // A device the driver reports lost ends the run through the fatal path. False when no
    // successful submission carries the fence, or for any other failure of the wait.
    virtual bool waitForCommandFence(RenderCommandFence* fence) = 0;
    // Waits until everything given to the queue, presents included, has finished: a semaphore a
    // present waits on may only be destroyed after that, since no fence follows a present.
    virtual void waitForIdle() = 0;
};

// Every creating operation returns null when the object could not be made: a failed creation
// never hands out an empty object that later calls would use as if it existed.
class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    // Each create call returns an owning pointer that the caller destroys before this device.
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    // The bytes are given with their size and the name of the entry point to use.
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    // previousPipeline is passed separately from the description and is a const, non-owning
    // pointer.
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    // Fills buildInfo from the meshes; by default it prefers fast building over fast tracing.
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                           const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                           bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    // Same pattern for instances; afterwards buildInfo.buildData and the sizes are ready for
    // buildTopLevelAS.
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                        const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                        bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    // Writes the table bytes and group layout into tableInfo for the given pipeline and descriptor
    // sets.
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                           const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                           RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceFeatures& getCapabilities() const = 0;
    virtual const RenderDeviceInfo& getDescription() const = 0;
    virtual uint32_t getSampleCountsSupported(RenderFormat format) const = 0;
    // A pair bracketing the work to capture; each reports success as a bool.
    virtual bool beginCapture() = 0;
    virtual bool endCapture() = 0;
    // The driver's pipeline cache, kept between runs so that a start does not rebuild every
    // pipeline from its shaders. loadPipelineCache seeds the cache with data an earlier run took
    // from getPipelineCacheData; data made by another device or driver version is refused (false)
    // and the cache stays empty. Call it before any pipeline is made: pipelines made earlier do
    // not come from the loaded data. A back end without a cache refuses every load.
    virtual bool loadPipelineCache(const std::vector<uint8_t>& /*data*/) { return false; }
    // The default returns an empty vector, so a back end without a cache gives nothing to save.
    virtual std::vector<uint8_t> getPipelineCacheData() { return {}; }
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // Null when no usable device could be made.
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = "") = 0;
    // The device names, returned by reference into the interface.
    virtual const std::vector<std::string>& getDeviceNames() const = 0;
    virtual const RenderInterfaceFeatures& getCapabilities() const = 0;
};

// The Vulkan interface for a window (or none): null when the Vulkan instance cannot be made.
std::unique_ptr<RenderInterface> CreateVulkanInterface(SDL_Window* window);

}  // namespace brevin

// Builders of the descriptions above.
#include <brevin/builders.h>
