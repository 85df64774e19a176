// The bounded complementarity solver: principal pivoting over the game's dense factorisation.
// Variables are taken in order of their b; each whose residual is negative is driven to a
// zero residual while the variables already in play keep their conditions, moving between the
// clamped, unclamped and upper sets as they reach a bound. Its scratch lives in the second
// heap for one call.
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

// An ordered set of variables with one f32 per entry, kept in order of entry, its two lists
// in the call's second-heap scratch. A removal closes the gap.
class VariableSet {
public:
    VariableSet() = default;
    VariableSet(uint8_t* rdram, uint32_t indices, uint32_t values) : rdram_(rdram), indices_(indices), values_(values) {}

    int32_t size() const { return size_; }
    int32_t index(int32_t at) const { return read_s32(rdram_, indices_ + 4u * static_cast<uint32_t>(at)); }
    float value(int32_t at) const { return read_f32(rdram_, values_ + 4u * static_cast<uint32_t>(at)); }
    void set_value(int32_t at, float v) { write_f32(rdram_, values_ + 4u * static_cast<uint32_t>(at), v); }
    void append(int32_t variable, float v) {
        write_s32(rdram_, indices_ + 4u * static_cast<uint32_t>(size_), variable);
        set_value(size_, v);
        size_++;
    }
    void remove(int32_t at) {
        for (int32_t i = at; i + 1 < size_; i++) {
            write_s32(rdram_, indices_ + 4u * static_cast<uint32_t>(i), index(i + 1));
            set_value(i, value(i + 1));
        }
        size_--;
    }

private:
    uint8_t* rdram_ = nullptr;
    uint32_t indices_ = 0, values_ = 0;
    int32_t size_ = 0;
};

enum class Block { None, ClampedToUpper, ClampedToUnclamped, UnclampedToClamped, UpperToClamped };

class Solve {
public:
    Solve(uint8_t* rdram, mivora_context* ctx, int32_t n, uint32_t matrix, uint32_t rhs, uint32_t bounds)
        : rdram_(rdram), ctx_(ctx), n_(n), a_(matrix), b_(rhs), hi_(bounds) {
        const uint32_t words = 4u * static_cast<uint32_t>(n);
        auto take = [&](uint32_t bytes) { return call(rdram, ctx, alloc_second_heap, {bytes}); };
        subsystem_ = take(words * static_cast<uint32_t>(n));
        factors_ = take(words * static_cast<uint32_t>(n));
        order_ = take(words);
        const uint32_t clamped_indices = take(words), clamped_values = take(words);
        const uint32_t unclamped_indices = take(words), unclamped_residuals = take(words);
        const uint32_t abandoned_indices = take(words), abandoned_values = take(words);
        clamped_change_ = take(words);
        unclamped_change_ = take(words);
        right_side_ = take(words);
        clamped_ = VariableSet(rdram, clamped_indices, clamped_values);
        unclamped_ = VariableSet(rdram, unclamped_indices, unclamped_residuals);
        abandoned_ = VariableSet(rdram, abandoned_indices, abandoned_values);
        if (hi_ != 0) {
            const uint32_t upper_indices = take(words), upper_residuals = take(words);
            upper_change_ = take(words);
            upper_ = VariableSet(rdram, upper_indices, upper_residuals);
        }
        eps_pos_ = read_f32(rdram, solver_data::kPositiveEpsilon);
        eps_neg_ = read_f32(rdram, solver_data::kNegativeEpsilon);
    }

    void run(std::vector<int32_t>* abandoned) {
        sort_by_b();
        for (int32_t k = 0; k < n_; k++) {
            const int32_t d = read_s32(rdram_, order_ + 4u * static_cast<uint32_t>(k));
            if ((hi_ != 0 && hi(d) < eps_pos_) || A(d, d) < eps_pos_) {
                continue;   // a tiny bound or diagonal leaves the variable at 0, in no set
            }
            float w = b(d);
            for (int32_t r = 0; r < clamped_.size(); r++) {
                w += clamped_.value(r) * A(clamped_.index(r), d);
            }
            for (int32_t r = 0; r < upper_.size(); r++) {
                w += hi(upper_.index(r)) * A(upper_.index(r), d);
            }
            for (int32_t r = 0; r < abandoned_.size(); r++) {
                w += abandoned_.value(r) * A(abandoned_.index(r), d);
            }
            if (w > eps_neg_) {
                unclamped_.append(d, w);
                continue;
            }
            clamped_.append(d, 0.0f);
            if (!drive(d, w) && abandoned != nullptr) {
                abandoned->push_back(d);
            }
        }
    }

    void write_result(uint32_t out) {
        for (int32_t i = 0; i < n_; i++) {
            write_f32(rdram_, out + 4u * static_cast<uint32_t>(i), 0.0f);
        }
        for (int32_t r = 0; r < clamped_.size(); r++) {
            write_f32(rdram_, out + 4u * static_cast<uint32_t>(clamped_.index(r)), clamped_.value(r));
        }
        for (int32_t r = 0; r < upper_.size(); r++) {
            const int32_t h = upper_.index(r);
            write_f32(rdram_, out + 4u * static_cast<uint32_t>(h), hi(h));
        }
        for (int32_t r = 0; r < abandoned_.size(); r++) {
            write_f32(rdram_, out + 4u * static_cast<uint32_t>(abandoned_.index(r)), abandoned_.value(r));
        }
    }

private:
    float A(int32_t r, int32_t c) const { return read_f32(rdram_, a_ + 4u * static_cast<uint32_t>(r * n_ + c)); }
    float b(int32_t i) const { return read_f32(rdram_, b_ + 4u * static_cast<uint32_t>(i)); }
    float hi(int32_t i) const { return read_f32(rdram_, hi_ + 4u * static_cast<uint32_t>(i)); }
    float at(uint32_t list, int32_t i) const { return read_f32(rdram_, list + 4u * static_cast<uint32_t>(i)); }
    void put(uint32_t list, int32_t i, float v) { write_f32(rdram_, list + 4u * static_cast<uint32_t>(i), v); }

    // Insertion sort by b ascending; an element moves left past every element whose b is
    // greater or equal, so equal b end in descending index order.
    void sort_by_b() {
        for (int32_t i = 0; i < n_; i++) {
            write_s32(rdram_, order_ + 4u * static_cast<uint32_t>(i), i);
        }
        for (int32_t i = 1; i < n_; i++) {
            const int32_t key = read_s32(rdram_, order_ + 4u * static_cast<uint32_t>(i));
            int32_t j = i - 1;
            while (j >= 0 && b(read_s32(rdram_, order_ + 4u * static_cast<uint32_t>(j))) >= b(key)) {
                write_s32(rdram_, order_ + 4u * static_cast<uint32_t>(j + 1), read_s32(rdram_, order_ + 4u * static_cast<uint32_t>(j)));
                j--;
            }
            write_s32(rdram_, order_ + 4u * static_cast<uint32_t>(j + 1), key);
        }
    }

    // The change of a residual along the clamped change: the sum of dx_c A(C[c], v).
    float residual_change(int32_t variable) const {
        float sum = 0.0f;
        for (int32_t c = 0; c < clamped_.size(); c++) {
            sum += at(clamped_change_, c) * A(clamped_.index(c), variable);
        }
        return sum;
    }

    // Drives the newly clamped variable d (residual w) to a zero residual. Answers false when
    // it was given up after the pivot limit.
    bool drive(int32_t d, float w) {
        int32_t p = clamped_.size() - 1;
        const float step_max = read_f32(rdram_, solver_data::kStepMax);
        for (int32_t pivots = 0;;) {
            const int32_t m = clamped_.size();
            for (int32_t r = 0; r < m; r++) {
                for (int32_t c = 0; c < m; c++) {
                    write_f32(rdram_, subsystem_ + 4u * static_cast<uint32_t>(r * m + c), A(clamped_.index(r), clamped_.index(c)));
                }
                put(right_side_, r, r == p ? -w : 0.0f);
            }
            call(rdram_, ctx_, func_8003D310, {static_cast<uint32_t>(m), subsystem_, factors_});
            call(rdram_, ctx_, func_8003D604, {static_cast<uint32_t>(m), factors_, right_side_, clamped_change_});

            // Ratio test: a later candidate wins only when strictly smaller.
            float s = step_max;
            Block block = Block::None;
            int32_t j = -1;
            auto consider = [&](float t, Block kind, int32_t entry) {
                if (t < s) {
                    s = t;
                    block = kind;
                    j = entry;
                }
            };
            for (int32_t r = 0; r < m; r++) {
                const float dx = at(clamped_change_, r);
                if (dx > eps_pos_) {
                    if (hi_ != 0) {
                        consider((hi(clamped_.index(r)) - clamped_.value(r)) / dx, Block::ClampedToUpper, r);
                    }
                } else if (dx < eps_neg_) {
                    consider(-clamped_.value(r) / dx, Block::ClampedToUnclamped, r);
                }
            }
            for (int32_t r = 0; r < unclamped_.size(); r++) {
                const float dw = residual_change(unclamped_.index(r));
                put(unclamped_change_, r, dw);
                if (!(dw > eps_neg_)) {
                    consider(-unclamped_.value(r) / dw, Block::UnclampedToClamped, r);
                }
            }
            for (int32_t r = 0; r < upper_.size(); r++) {
                if (hi(upper_.index(r)) < eps_pos_) {
                    continue;
                }
                const float dw = residual_change(upper_.index(r));
                put(upper_change_, r, dw);
                if (!(dw < eps_pos_)) {
                    consider(-upper_.value(r) / dw, Block::UpperToClamped, r);
                }
            }

            w = w * (read_f32(rdram_, solver_data::kStepUnit) - s);
            for (int32_t r = 0; r < m; r++) {
                clamped_.set_value(r, clamped_.value(r) + s * at(clamped_change_, r));
            }
            for (int32_t r = 0; r < unclamped_.size(); r++) {
                unclamped_.set_value(r, unclamped_.value(r) + s * at(unclamped_change_, r));
            }
            for (int32_t r = 0; r < upper_.size(); r++) {
                if (!(hi(upper_.index(r)) < eps_pos_)) {
                    upper_.set_value(r, upper_.value(r) + s * at(upper_change_, r));
                }
            }

            switch (block) {
            case Block::None:
                return true;
            case Block::ClampedToUpper: {
                const int32_t variable = clamped_.index(j);
                upper_.append(variable, j == p ? w : 0.0f);
                clamped_.remove(j);
                if (j == p) {
                    return true;   // d reached its bound
                }
                if (j < p) {
                    p--;
                }
                break;
            }
            case Block::ClampedToUnclamped:
                unclamped_.append(clamped_.index(j), 0.0f);
                clamped_.remove(j);
                if (j == p) {
                    // d itself fell back to 0 and left the clamped set: its drive is over
                    // (going on would build a subsystem without it, or an empty one).
                    return true;
                }
                if (j < p) {
                    p--;
                }
                break;
            case Block::UnclampedToClamped:
                clamped_.append(unclamped_.index(j), 0.0f);
                unclamped_.remove(j);
                break;
            case Block::UpperToClamped: {
                const int32_t variable = upper_.index(j);
                clamped_.append(variable, hi(variable));
                upper_.remove(j);
                break;
            }
            }
            if (++pivots == solver_data::kPivotLimit) {
                abandoned_.append(clamped_.index(p), clamped_.value(p));
                clamped_.remove(p);
                return false;
            }
        }
    }

    uint8_t* rdram_;
    mivora_context* ctx_;
    int32_t n_;
    uint32_t a_, b_, hi_;
    uint32_t subsystem_ = 0, factors_ = 0, order_ = 0, clamped_change_ = 0, unclamped_change_ = 0, right_side_ = 0,
             upper_change_ = 0;
    VariableSet clamped_, unclamped_, abandoned_, upper_;
    float eps_pos_ = 0.0f, eps_neg_ = 0.0f;
};

} // namespace

void solve_bounded_complementarity(uint8_t* rdram, mivora_context* ctx, int32_t n, uint32_t matrix, uint32_t rhs,
                                   uint32_t bounds, uint32_t out, std::vector<int32_t>* abandoned) {
    if (n <= 0) {
        return;   // nothing is allocated and x is not touched
    }
    call(rdram, ctx, push_second_heap_state);
    {
        Solve solve(rdram, ctx, n, matrix, rhs, bounds);
        solve.run(abandoned);
        solve.write_result(out);
    }
    call(rdram, ctx, pop_second_heap_state);
}

} // namespace quorix::game

using namespace quorix::game;

// Finds x in [0, hi] (or x >= 0 without bounds) whose residuals w = A^T x + b are zero where x
// lies between its bounds, non-negative at 0 and non-positive at the bound.
GAME_FUNCTION(0x8003F4C0, func_8003F4C0) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t matrix = a1(ctx);
    const uint32_t rhs = a2(ctx);
    const uint32_t bounds = a3(ctx);
    const uint32_t out = stack_arg(rdram, ctx, 16);
    solve_bounded_complementarity(rdram, ctx, n, matrix, rhs, bounds, out);
}
