// The check of unwritten reads runs most faulting accesses in a second view of console RAM: it
// decodes the instruction, moves its address register into the view and resumes at a copy of the
// instruction. These tests pin the decoding on a table of encodings (what the check may run in
// the view, and what it must single-step instead), and run real instructions of each kind through
// the check: each loads, compares or stores what it would without the check, leaves its registers
// and flags as it would, runs in the view (no step), and a read of a byte nobody wrote is still
// reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_test/whole_game.h"
#include "x86_memory_access.h"

namespace {

using quorix_test::detail::MemoryAccess;

constexpr int kRax = 0, kRcx = 1, kRdx = 2, kRbx = 3, kRsp = 4, kRsi = 6, kRdi = 7, kR12 = 12, kR13 = 13, kR15 = 15;

struct Decoded {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t length, size;
    bool writes;
    int base, index, scale;
    int32_t displacement;
    int loaded;        // the register the load overwrites whole, -1 none
    int rebased;       // the register the check moves into the view, -1 when it cannot
    bool restore;      // whether the move is undone after the instruction
};

TEST(UnwrittenReadInstructions, TheDecoderReadsTheOperandOfEachKindItRunsInTheView) {
    const Decoded cases[] = {
        // mov eax, [rax + rsi]: the load overwrites its base, which then needs no undoing
        {"mov eax, [rax+rsi]", {0x8B, 0x04, 0x30}, 3, 4, false, kRax, kRsi, 1, 0, kRax, kRax, false},
        {"mov edi, [rdi+0xE48B0]", {0x8B, 0xBF, 0xB0, 0x48, 0x0E, 0x00}, 6, 4, false, kRdi, -1, 1, 0xE48B0, kRdi, kRdi, false},
        {"mov r8d, [rdx+r10] (REX.RX)", {0x46, 0x8B, 0x04, 0x12}, 4, 4, false, kRdx, 10, 1, 0, 8, kRdx, true},
        {"mov [rax], ecx", {0x89, 0x08}, 2, 4, true, kRax, -1, 1, 0, -1, kRax, true},
        {"mov [r8+0xE48B0], edx", {0x41, 0x89, 0x90, 0xB0, 0x48, 0x0E, 0x00}, 7, 4, true, 8, -1, 1, 0xE48B0, -1, 8, true},
        {"cmp r13d, [rax+4]", {0x44, 0x3B, 0x68, 0x04}, 4, 4, false, kRax, -1, 1, 4, -1, kRax, true},
        {"add eax, [rdx+0x28]", {0x03, 0x42, 0x28}, 3, 4, false, kRdx, -1, 1, 0x28, -1, kRdx, true},
        {"test byte [rdx+r12], 2", {0x42, 0xF6, 0x04, 0x22, 0x02}, 5, 1, false, kRdx, kR12, 1, 0, -1, kRdx, true},
        {"add dword [r15+8], 1", {0x41, 0x83, 0x47, 0x08, 0x01}, 5, 4, true, kR15, -1, 1, 8, -1, kR15, true},
        {"mulss xmm0, [rbx+0x1BA64]", {0xF3, 0x0F, 0x59, 0x83, 0x64, 0xBA, 0x01, 0x00}, 8, 4, false, kRbx, -1, 1, 0x1BA64, -1, kRbx, true},
        {"movd xmm2, [rdx+8]", {0x66, 0x0F, 0x6E, 0x52, 0x08}, 5, 4, false, kRdx, -1, 1, 8, -1, kRdx, true},
        {"movdqu xmm3, [rdx+0xC]", {0xF3, 0x0F, 0x6F, 0x5A, 0x0C}, 5, 16, false, kRdx, -1, 1, 12, -1, kRdx, true},
        {"movss xmm5, [rax+rdi]", {0xF3, 0x0F, 0x10, 0x2C, 0x38}, 5, 4, false, kRax, kRdi, 1, 0, -1, kRax, true},
        {"movzx r8d, byte [rdi+rax]", {0x44, 0x0F, 0xB6, 0x04, 0x07}, 5, 1, false, kRdi, kRax, 1, 0, 8, kRdi, true},
        {"movsx eax, word [rcx-2]", {0x0F, 0xBF, 0x41, 0xFE}, 4, 2, false, kRcx, -1, 1, -2, kRax, kRcx, true},
        {"movsxd rax, [rax+rcx*4]", {0x48, 0x63, 0x04, 0x88}, 4, 4, false, kRax, kRcx, 4, 0, kRax, kRax, false},
        // a 16-bit load keeps the upper bits of its destination: no load that overwrites it whole
        {"mov ax, [rax+rcx]", {0x66, 0x8B, 0x04, 0x08}, 4, 2, false, kRax, kRcx, 1, 0, -1, kRcx, true},
        // the index is moved when the base is the stored register
        {"mov [rax+rsi], eax", {0x89, 0x04, 0x30}, 3, 4, true, kRax, kRsi, 1, 0, -1, kRsi, true},
        // base and index alike, the stack pointer, a scaled index alone, the operand's own register: no move
        {"mov ecx, [rax+rax]", {0x8B, 0x0C, 0x00}, 3, 4, false, kRax, kRax, 1, 0, kRcx, -1, false},
        {"mov eax, [rsp+8]", {0x8B, 0x44, 0x24, 0x08}, 4, 4, false, kRsp, -1, 1, 8, kRax, -1, false},
        {"mov eax, [rcx*4+0x100]", {0x8B, 0x04, 0x8D, 0x00, 0x01, 0x00, 0x00}, 7, 4, false, -1, kRcx, 4, 0x100, kRax, -1, false},
        {"add [rax], eax", {0x01, 0x00}, 2, 4, true, kRax, -1, 1, 0, -1, -1, false},
        {"mul dword [rdx]", {0xF7, 0x22}, 2, 4, false, kRdx, -1, 1, 0, -1, -1, false},
        {"cmpxchg [rax], ecx", {0x0F, 0xB1, 0x08}, 3, 4, true, kRax, -1, 1, 0, -1, -1, false},
    };
    for (const Decoded& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> code = c.code;
        code.resize(16, 0x90);
        MemoryAccess a;
        ASSERT_TRUE(quorix_test::detail::decode_memory_access(code.data(), a));
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(a.size, c.size);
        EXPECT_EQ(a.writes, c.writes);
        EXPECT_EQ(a.base, c.base);
        EXPECT_EQ(a.index, c.index);
        EXPECT_EQ(a.scale, c.scale);
        EXPECT_EQ(a.displacement, c.displacement);
        EXPECT_EQ(a.loaded, c.loaded);
        bool restore = false;
        EXPECT_EQ(quorix_test::detail::rebasable_register(a, restore), c.rebased);
        if (c.rebased >= 0) {
            EXPECT_EQ(restore, c.restore);
        }
    }
}

TEST(UnwrittenReadInstructions, InstructionsTheViewCannotTakeAreLeftToTheStep) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
    } cases[] = {
        {"mov eax, [rip+0x100]", {0x8B, 0x05, 0x00, 0x01, 0x00, 0x00}},
        {"rep stosb", {0xF3, 0xAA}},
        {"movsd (string)", {0xA5}},
        {"vmovdqu64 zmm4, [rsi]", {0x62, 0xE1, 0xFE, 0x48, 0x6F, 0x26}},
        {"vmovups ymm0, [rsi] (VEX)", {0xC5, 0xFC, 0x10, 0x06}},
        {"call [rax+8]", {0xFF, 0x50, 0x08}},
        {"push qword [rax]", {0xFF, 0x30}},
        {"mov eax, ecx (no memory)", {0x89, 0xC8}},
        {"mov eax, fs:[0x28]", {0x64, 0x8B, 0x04, 0x25, 0x28, 0x00, 0x00, 0x00}},
        {"mov eax, [ebx] (32-bit address)", {0x67, 0x8B, 0x03}},
        {"paddd mm0, [rax] (MMX)", {0x0F, 0xFE, 0x00}},
        {"pshufb xmm0, [rax] (0F 38)", {0x66, 0x0F, 0x38, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> code = c.code;
        code.resize(16, 0x90);
        MemoryAccess a;
        EXPECT_FALSE(quorix_test::detail::decode_memory_access(code.data(), a));
    }
}

// A page of the boot image nobody wrote: every access there faults into the check.
constexpr uint32_t kPage = 0x80040000;

struct CheckedRun {
    uint64_t in_view = 0, stepped = 0;
};

// The check's counts across `body`, which must touch the checked page.
template <typename Body>
CheckedRun counted(Body body) {
    const auto before = quorix_test::unwritten_read_check_counts();
    body();
    const auto after = quorix_test::unwritten_read_check_counts();
    return {after.in_view - before.in_view, after.stepped - before.stepped};
}

TEST(UnwrittenReadInstructions, RealInstructionsRunInTheViewAsTheyWouldWithoutTheCheck) {
    quorix_test::WholeGameImage image;
    image.frame_pacing(2, 1.0f / 60.0f);
    struct Outcome {
        std::string name;
        CheckedRun run;
        bool right;
        std::string detail;
    };
    std::vector<Outcome> outcomes;
    const auto reads = quorix_test::unwritten_reads(image, [&](uint8_t* rdram) {
        uint8_t* const page = rdram + (kPage - mivora::kRdramBase);
        mivora::write_u32(rdram, kPage, 0x12345678);
        mivora::write_u32(rdram, kPage + 4, 40);
        mivora::write_f32(rdram, kPage + 16, 2.5f);

        {   // a load whose base register is moved and moved back
            uint32_t value = 0;
            uint64_t base_after = 0;
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%rbx\n\txorl %%esi, %%esi\n\tmovl (%%rbx,%%rsi), %%ecx\n\t"
                             "movl %%ecx, %[v]\n\tmovq %%rbx, %[b]"
                             : [v] "=m"(value), [b] "=m"(base_after)
                             : [p] "r"(page)
                             : "rbx", "rsi", "rcx", "memory");
            });
            outcomes.push_back({"mov ecx, [rbx+rsi]", run,
                                value == 0x12345678 && base_after == reinterpret_cast<uint64_t>(page),
                                "value " + std::to_string(value)});
        }
        {   // a load into its own base register
            uint32_t value = 0;
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%rax\n\tmovl 4(%%rax), %%eax\n\tmovl %%eax, %[v]"
                             : [v] "=m"(value)
                             : [p] "r"(page)
                             : "rax", "memory");
            });
            outcomes.push_back({"mov eax, [rax+4]", run, value == 40, "value " + std::to_string(value)});
        }
        {   // a compare: the flags come from console RAM's value, the base comes back
            uint8_t equal = 0, unequal = 1;
            uint64_t base_after = 0;
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%rdx\n\tcmpl $40, 4(%%rdx)\n\tsete %[e]\n\t"
                             "cmpl $41, 4(%%rdx)\n\tsete %[u]\n\tmovq %%rdx, %[b]"
                             : [e] "=m"(equal), [u] "=m"(unequal), [b] "=m"(base_after)
                             : [p] "r"(page)
                             : "rdx", "cc", "memory");
            });
            outcomes.push_back({"cmp dword [rdx+4], imm", run,
                                equal == 1 && unequal == 0 && base_after == reinterpret_cast<uint64_t>(page),
                                "equal " + std::to_string(equal) + " unequal " + std::to_string(unequal)});
        }
        {   // a read-modify-write
            uint64_t base_after = 0;
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%r12\n\taddl $5, 4(%%r12)\n\tmovq %%r12, %[b]"
                             : [b] "=m"(base_after)
                             : [p] "r"(page)
                             : "r12", "cc", "memory");
            });
            const uint32_t value = mivora::read_u32(rdram, kPage + 4);
            outcomes.push_back({"add dword [r12+4], 5", run,
                                value == 45 && base_after == reinterpret_cast<uint64_t>(page),
                                "value " + std::to_string(value)});
        }
        {   // a float load into an XMM register
            float value = 0.0f;
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%r13\n\tmovss 16(%%r13), %%xmm1\n\tmovss %%xmm1, %[v]"
                             : [v] "=m"(value)
                             : [p] "r"(page)
                             : "r13", "xmm1", "memory");
            });
            outcomes.push_back({"movss xmm1, [r13+16]", run, value == 2.5f, "value " + std::to_string(value)});
        }
        {   // a store into a word nobody wrote: the run's from then on (its read below is no report)
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%r8\n\tmovl $77, 8(%%r8)" : : [p] "r"(page) : "r8", "memory");
            });
            const uint32_t value = mivora::read_u32(rdram, kPage + 8);
            outcomes.push_back({"mov dword [r8+8], 77", run, value == 77, "value " + std::to_string(value)});
        }
        {   // the C library's memset: a string store over many bytes at once
            uint64_t end = 0, left = 1;
            const CheckedRun run = counted([&] {
                asm volatile("leaq 32(%[p]), %%rdi\n\tmovl $64, %%ecx\n\tmovb $0x3C, %%al\n\trep stosb\n\t"
                             "movq %%rdi, %[e]\n\tmovq %%rcx, %[l]"
                             : [e] "=m"(end), [l] "=m"(left)
                             : [p] "r"(page)
                             : "rdi", "rcx", "rax", "memory");
            });
            const uint32_t first = mivora::read_u32(rdram, kPage + 32), last = mivora::read_u32(rdram, kPage + 92);
            outcomes.push_back({"rep stosb", run,
                                first == 0x3C3C3C3C && last == 0x3C3C3C3C && left == 0 &&
                                    end == reinterpret_cast<uint64_t>(page) + 96,
                                "first " + std::to_string(first) + " last " + std::to_string(last)});
        }
        {   // a read of a word nobody wrote, by an instruction run in the view
            uint32_t value = 0;
            const CheckedRun run = counted([&] {
                asm volatile("movq %[p], %%rbx\n\tmovl 12(%%rbx), %%ecx\n\tmovl %%ecx, %[v]"
                             : [v] "=m"(value)
                             : [p] "r"(page)
                             : "rbx", "rcx", "memory");
            });
            outcomes.push_back({"mov ecx, [rbx+12] of a word nobody wrote", run, value == 0xA5A5A5A5u,
                                "value " + std::to_string(value)});
        }
    });
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(o.right) << o.detail;
        EXPECT_GE(o.run.in_view, 1u) << "the access ran in the view";
        EXPECT_EQ(o.run.stepped, 0u) << "nothing was single-stepped";
    }
    ASSERT_EQ(reads.size(), 1u) << quorix_test::describe_unwritten_reads(reads);
    EXPECT_EQ(reads.front().address, kPage + 12);
}

} // namespace
