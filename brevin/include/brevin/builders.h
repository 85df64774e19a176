// Builders of descriptor-set and pipeline-layout descriptions. The descriptions the device takes
// are plain records of pointers; these own what the pointers point at (ranges, immutable-sampler
// arrays, set descriptions), so a description can be assembled step by step and outlive the
// records it was made from. Moving a builder keeps its pointers valid; copying is not offered.
#pragma once

#include <brevin/brevin.h>

#include <list>
#include <memory>
#include <vector>

namespace brevin {

class RenderDescriptorSetBuilder {
public:
    RenderDescriptorSetBuilder() = default;
    RenderDescriptorSetBuilder(const RenderDescriptorSetBuilder&) = delete;
    RenderDescriptorSetBuilder& operator=(const RenderDescriptorSetBuilder&) = delete;
    RenderDescriptorSetBuilder(RenderDescriptorSetBuilder&&) = default;
    RenderDescriptorSetBuilder& operator=(RenderDescriptorSetBuilder&&) = default;

    // Empties the builder.
    void begin() {
        ranges_.clear();
        samplerArrays_.clear();
        descriptorCount_ = 0;
        desc_ = {};
    }

    // Each add appends one range and returns its descriptor index: the number of descriptors of
    // the ranges before it, which is what the set's setters take for the range's first element.
    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count);
    }
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count);
    }
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count);
    }
    uint32_t addTexture(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::TEXTURE, binding, count);
    }
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count);
    }
    uint32_t addSampler(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::SAMPLER, binding, count);
    }
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count);
    }
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count);
    }
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count);
    }
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count);
    }
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count);
    }
    // A sampler range of one descriptor that carries `sampler` as its immutable sampler; the
    // builder keeps its own copy of the pointer.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* sampler) {
        samplerArrays_.push_back({sampler});
        return addRange(RenderDescriptorRangeType::SAMPLER, binding, 1, samplerArrays_.back().data());
    }

    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count,
                      const RenderSampler* const* immutableSamplers = nullptr) {
        const uint32_t index = descriptorCount_;
        ranges_.push_back({type, count, binding, immutableSamplers});
        descriptorCount_ += count;
        return index;
    }

    // Finishes the description. With lastRangeIsBoundless the last range's count is its upper
    // bound and boundlessRangeSize descriptors of it are allocated (0 is taken as 1 by the device).
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0) {
        desc_.ranges = ranges_.empty() ? nullptr : ranges_.data();
        desc_.rangeCount = static_cast<uint32_t>(ranges_.size());
        desc_.lastRangeIsVariable = lastRangeIsBoundless;
        desc_.variableRangeSize = boundlessRangeSize;
    }

    // Finishes the description and creates its set on `device` (null when that fails).
    std::unique_ptr<RenderDescriptorSet> end(RenderDevice* device, bool lastRangeIsBoundless = false,
                                             uint32_t boundlessRangeSize = 0) {
        end(lastRangeIsBoundless, boundlessRangeSize);
        return create(device);
    }

    // The set the finished description describes; null without a device or when it fails.
    std::unique_ptr<RenderDescriptorSet> create(RenderDevice* device) const {
        return device != nullptr ? device->createDescriptorSet(desc_) : nullptr;
    }

    const RenderDescriptorSetDesc& desc() const { return desc_; }
    uint32_t descriptorCount() const { return descriptorCount_; }

private:
    std::vector<RenderDescriptorRange> ranges_;
    // A list, so that the arrays stay where the ranges point while more are added.
    std::list<std::vector<const RenderSampler*>> samplerArrays_;
    uint32_t descriptorCount_ = 0;
    RenderDescriptorSetDesc desc_;
};

class RenderPipelineLayoutBuilder {
public:
    RenderPipelineLayoutBuilder() = default;
    RenderPipelineLayoutBuilder(const RenderPipelineLayoutBuilder&) = delete;
    RenderPipelineLayoutBuilder& operator=(const RenderPipelineLayoutBuilder&) = delete;
    RenderPipelineLayoutBuilder(RenderPipelineLayoutBuilder&&) = default;
    RenderPipelineLayoutBuilder& operator=(RenderPipelineLayoutBuilder&&) = default;

    // Empties the builder and starts a description with the two layout flags.
    void begin(bool isLocal = false, bool allowInputLayout = false) {
        pushConstantRanges_.clear();
        sets_.clear();
        setDescs_.clear();
        desc_ = {};
        desc_.isLocal = isLocal;
        desc_.allowInputLayout = allowInputLayout;
    }

    void addPushConstant(uint32_t index, uint32_t binding, uint32_t size, uint32_t stageFlags, uint32_t offset = 0) {
        pushConstantRanges_.push_back({index, binding, offset, size, stageFlags});
    }

    // Appends a set description in set order. Its ranges and immutable-sampler arrays are
    // copied, so `setDesc` may be gone before the layout is created.
    void addDescriptorSet(const RenderDescriptorSetDesc& setDesc) {
        OwnedSet& set = sets_.emplace_back();
        for (uint32_t i = 0; i < setDesc.rangeCount; ++i) {
            RenderDescriptorRange range = setDesc.ranges[i];
            if (range.immutableSamplers != nullptr) {
                set.samplerArrays.emplace_back(range.immutableSamplers, range.immutableSamplers + range.count);
                range.immutableSamplers = set.samplerArrays.back().data();
            }
            set.ranges.push_back(range);
        }
        set.lastRangeIsVariable = setDesc.lastRangeIsVariable;
        set.variableRangeSize = setDesc.variableRangeSize;
    }
    void addDescriptorSet(const RenderDescriptorSetBuilder& builder) { addDescriptorSet(builder.desc()); }

    // Finishes the description.
    void end() {
        setDescs_.clear();
        for (const OwnedSet& set : sets_) {
            RenderDescriptorSetDesc setDesc;
            setDesc.ranges = set.ranges.empty() ? nullptr : set.ranges.data();
            setDesc.rangeCount = static_cast<uint32_t>(set.ranges.size());
            setDesc.lastRangeIsVariable = set.lastRangeIsVariable;
            setDesc.variableRangeSize = set.variableRangeSize;
            setDescs_.push_back(setDesc);
        }
        desc_.pushConstantRanges = pushConstantRanges_.empty() ? nullptr : pushConstantRanges_.data();
        desc_.pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges_.size());
        desc_.setDescs = setDescs_.empty() ? nullptr : setDescs_.data();
        desc_.setDescCount = static_cast<uint32_t>(setDescs_.size());
    }

    // The layout of the finished description; null when the device cannot make it.
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice* device) const {
        return device != nullptr ? device->createPipelineLayout(desc_) : nullptr;
    }

    const RenderPipelineLayoutDesc& desc() const { return desc_; }

private:
    struct OwnedSet {
        std::vector<RenderDescriptorRange> ranges;
        std::list<std::vector<const RenderSampler*>> samplerArrays;
        bool lastRangeIsVariable = false;
        uint32_t variableRangeSize = 0;
    };
    std::vector<RenderPushConstantRange> pushConstantRanges_;
    std::list<OwnedSet> sets_;  // a list: the set descriptions point into each element
    std::vector<RenderDescriptorSetDesc> setDescs_;
    RenderPipelineLayoutDesc desc_;
};

// A descriptor set together with the description it was made from. The renderer's descriptor-set
// classes derive from it, add their bindings through `builder` (keeping one descriptor index per
// binding) and then call `create`. Destroying it releases the device set and the range lists.
class RenderDescriptorSetBase {
public:
    virtual ~RenderDescriptorSetBase() = default;

    // Finishes the description and, when a device is given, creates the set (a null device builds
    // only the description, for pipeline layouts). False when a device was given but the set
    // could not be made.
    bool create(RenderDevice* device, bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0) {
        builder.end(lastRangeIsBoundless, boundlessRangeSize);
        if (device == nullptr) {
            return true;
        }
        descriptorSet = builder.create(device);
        return descriptorSet != nullptr;
    }

    RenderDescriptorSet* get() const { return descriptorSet.get(); }
    const RenderDescriptorSetDesc& desc() const { return builder.desc(); }

    RenderDescriptorSetBuilder builder;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;
};

}  // namespace brevin
