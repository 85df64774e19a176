// The dense factorisation and substitution and the bounded complementarity solver on console
// RAM, with the solver constants planted by the shared fixture: tables of degenerate and edge
// cases, and seeded random problems checked by a test-side checker of the conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quorix_game/memory.h"
#include "quorix_game/physics.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "game_test_support.h"

QUORIX_TEST_FAKE_BZERO

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace data = quorix_test::game_data;

// Fixed RAM addresses for the solver operands. kFactors lies 0x1000 bytes after kMatrix, which
// leaves room for 1024 floats. Each vector region is 0x100 bytes, or 64 floats, so the 16 by 16
// matrices and the 16-long vectors used here never overlap.
constexpr uint32_t kMatrix = 0x80300000, kFactors = 0x80301000, kB = 0x80302000, kX = 0x80302100,
                   kHi = 0x80302200;
// The output x is preloaded with this value so that a routine which writes nothing, such as one
// given n = 0, is visible in the result.
constexpr float kSentinel = 12345.0f;

using Matrix = std::vector<std::vector<float>>;

// Each test gets its own ConsoleRam. SetUp runs func_80061300 and only then plants the solver
// constants, so the planted values are in place before any solver call.
class Solvers : public ::testing::Test {
protected:
    void SetUp() override {
        Call(ram).run(func_80061300);
        data::plant_solvers(ram);
    }
    // Stores an n by n matrix row-major with a 4-byte stride: element (r, c) goes to at + 4(rn +
    // c), so with n = 3, element (1, 2) lands at at + 20.
    void put_matrix(uint32_t at, const Matrix& m) {
        const size_t n = m.size();
        for (size_t r = 0; r < n; r++) {
            for (size_t c = 0; c < n; c++) {
                ram.set_f32(at + 4 * static_cast<uint32_t>(r * n + c), m[r][c]);
            }
        }
    }
    void put_vector(uint32_t at, const std::vector<float>& v) {
        for (size_t i = 0; i < v.size(); i++) {
            ram.set_f32(at + 4 * static_cast<uint32_t>(i), v[i]);
        }
    }
    // Reads n floats back with the same 4-byte stride that put_vector writes.
    std::vector<float> vector_at(uint32_t at, size_t n) const {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; i++) {
            v[i] = ram.f32(at + 4 * static_cast<uint32_t>(i));
        }
        return v;
    }
    // Reads the factor matrix in the same row-major layout, so n must be the size of the most
    // recent dense_solve.
    float factor(size_t n, size_t r, size_t c) const { return ram.f32(kFactors + 4 * static_cast<uint32_t>(r * n + c)); }
    // Factorises and solves A^T x = b through the pair of game routines.
    std::vector<float> dense_solve(const Matrix& a, const std::vector<float>& b) {
        // The factorisation writes into kFactors and leaves kMatrix as it was, which the random
        // test checks. The substitution then reads only kFactors and b and writes x to kX, so
        // these two calls must run in this order.
        const auto n = static_cast<uint32_t>(a.size());
        put_matrix(kMatrix, a);
        put_vector(kB, b);
        Call(ram).args({n, kMatrix, kFactors}).run(func_8003D310);
        Call(ram).args({n, kFactors, kB, kX}).run(func_8003D604);
        return vector_at(kX, n);
    }
    // x is filled with the sentinel before the call. A null hi is passed to the routine as address
    // 0, which is how the unbounded cases are expressed.
    std::vector<float> lcp(const Matrix& a, const std::vector<float>& b, const std::vector<float>* hi = nullptr) {
        const auto n = static_cast<uint32_t>(a.size());
        put_matrix(kMatrix, a);
        put_vector(kB, b);
        put_vector(kX, std::vector<float>(n, kSentinel));
        if (hi != nullptr) {
            put_vector(kHi, *hi);
        }
        // The argument order is n, matrix, b, the bounds address or 0, then x.
        Call(ram).args({n, kMatrix, kB, hi != nullptr ? kHi : 0u, kX}).run(func_8003F4C0);
        return vector_at(kX, n);
    }

    ConsoleRam ram;
};

// ---- Dense factorisation and substitution ----

struct DenseCase {
    const char* name;
    Matrix a;
    std::vector<float> b;
    std::vector<float> expected;
};

// Half the pivot tolerance is a value that lies strictly below the tolerance, so every pivot equal
// to it must be treated as zero.
TEST_F(Solvers, DenseSolvesTransposedSystemAndZeroesTinyPivots) {
    const float tiny = data::kPivotTolerance / 2;
    const DenseCase cases[] = {
        {"n = 1 plain", {{2.0f}}, {3.0f}, {1.5f}},
        {"n = 1 with a pivot below the tolerance gives 0", {{tiny}}, {5.0f}, {0.0f}},
        // The second row repeats the first: its pivot is zeroed, x1 = 0, x0 = b0 / A(0,0).
        {"repeated row", {{2.0f, 3.0f}, {2.0f, 3.0f}}, {4.0f, 7.0f}, {2.0f, 0.0f}},
        // A^T x = b with x = (1, 2); A x would be (4, 6).
        {"non-symmetric A solves the transpose", {{2.0f, 1.0f}, {0.0f, 3.0f}}, {2.0f, 7.0f}, {1.0f, 2.0f}},
        // The interior pivot of row 1 is 0: column 1 below it is cleared and x1 = 0.
        {"interior zero pivot", {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 2.0f}}, {3.0f, 5.0f, 4.0f},
         {3.0f, 0.0f, 2.0f}},
        {"first pivot tiny clears column 0", {{tiny, 1.0f}, {1.0f, 2.0f}}, {9.0f, 4.0f}, {0.0f, 2.0f}},
    };
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> x = dense_solve(c.a, c.b);
        for (size_t i = 0; i < x.size(); i++) {
            EXPECT_FLOAT_EQ(c.expected[i], x[i]) << "x[" << i << "]";
        }
        // This checks that the substitution solved into kX without overwriting b in place.
        EXPECT_EQ(vector_at(kB, c.b.size()), c.b) << "b is left unchanged";
    }
}

// Worked through: the column-0 multipliers are 1 and 4. Row 1 minus row 0 leaves (0, 0, 2), so its
// pivot is zero. The entry below it in column 1 is then set to 0 rather than divided by zero, and
// the 2 to the right of the pivot is kept.
TEST_F(Solvers, DenseZeroPivotClearsItsColumnBelowAndKeepsTheRowRightOfIt) {
    const Matrix a = {{1.0f, 1.0f, 5.0f}, {1.0f, 1.0f, 7.0f}, {4.0f, 6.0f, 2.0f}};
    dense_solve(a, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(0.0f, factor(3, 1, 1));
    EXPECT_EQ(0.0f, factor(3, 2, 1));
    EXPECT_FLOAT_EQ(7.0f - 1.0f * 5.0f, factor(3, 1, 2)) << "row 1 right of the zeroed pivot keeps its value";
    EXPECT_FLOAT_EQ(4.0f, factor(3, 2, 0));
    EXPECT_FLOAT_EQ(1.0f, factor(3, 1, 0));
}

// Random diagonally dominant non-symmetric systems up to n = 16: the result satisfies A^T x = b
// within single-precision rounding, and the inputs are untouched.
TEST_F(Solvers, DenseRandomSystemsSatisfyTheTransposedEquations) {
    // A fixed seed makes the 60 systems the same on every run.
    std::mt19937 rng(24);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 60; trial++) {
        // n cycles through 1 to 16, so each size is tried about four times.
        const size_t n = 1 + static_cast<size_t>(trial) % 16;
        Matrix a(n, std::vector<float>(n));
        for (size_t r = 0; r < n; r++) {
            for (size_t c = 0; c < n; c++) {
                a[r][c] = u(rng);
            }
            // The diagonal becomes at least n, while the other n - 1 entries of each row have
            // magnitudes that sum to less than n - 1. This keeps every pivot far from the
            // tolerance.
            a[r][r] += static_cast<float>(n) + 1.0f;
        }
        std::vector<float> b(n);
        for (float& v : b) {
            v = 4.0f * u(rng);
        }
        const std::vector<float> x = dense_solve(a, b);
        for (size_t i = 0; i < n; i++) {
            double w = 0.0;
            for (size_t j = 0; j < n; j++) {
                // Transposed product in double: column i of A dotted with x, which compares
                // against b[i] because the routine solves A^T x = b.
                w += static_cast<double>(a[j][i]) * x[j];
            }
            EXPECT_NEAR(b[i], w, 1e-4) << "trial " << trial << " row " << i;
        }
        for (size_t r = 0; r < n; r++) {
            for (size_t c = 0; c < n; c++) {
                // ASSERT stops the test at the first changed input entry, so a corrupted matrix
                // gives one message, not n squared.
                ASSERT_EQ(a[r][c], ram.f32(kMatrix + 4 * static_cast<uint32_t>(r * n + c)));
            }
        }
    }
}

// ---- Bounded complementarity ----

TEST_F(Solvers, ComplementarityWithNoVariablesTouchesNothing) {
    // With zero variables, the heap words and the sentinel in x must all come back unchanged, so
    // the routine may neither allocate nor write.
    const uint32_t top = ram.word(HeapState::kSecondTop);
    const uint32_t depth = ram.word(HeapState::kSavedDepth);
    ram.set_f32(kX, kSentinel);
    Call(ram).args({0, kMatrix, kB, 0, kX}).run(func_8003F4C0);
    EXPECT_EQ(kSentinel, ram.f32(kX));
    EXPECT_EQ(top, ram.word(HeapState::kSecondTop));
    EXPECT_EQ(depth, ram.word(HeapState::kSavedDepth));
}

// After a real two-variable solve, both heap words must return to their values from before the
// call, so any scratch space taken during the solve is handed back.
TEST_F(Solvers, ComplementarityReleasesItsScratch) {
    const uint32_t top = ram.word(HeapState::kSecondTop);
    const uint32_t depth = ram.word(HeapState::kSavedDepth);
    const std::vector<float> hi = {1.0f, 1.0f};
    lcp({{2.0f, 0.5f}, {0.5f, 2.0f}}, {-1.0f, -3.0f}, &hi);
    EXPECT_EQ(top, ram.word(HeapState::kSecondTop));
    EXPECT_EQ(depth, ram.word(HeapState::kSavedDepth));
}

struct LcpCase {
    const char* name;
    Matrix a;
    std::vector<float> b;
    std::vector<float> hi;   // empty: no bounds
    // Planted into solver_data::kStepMax before each case. Its effect shows in the single-variable
    // case: with 0.5 the free value -b/A = 1.5 becomes 0.75.
    float step_max;
    std::vector<float> expected;
};

TEST_F(Solvers, ComplementarityTable) {
    // eps_pos bounds the smallest usable diagonal and bound; cases use eps / 4 to fall below it.
    const float eps = data::kSolverPositiveEpsilon;
    const float half = 0.5f;
    const LcpCase cases[] = {
        {"every b above eps_neg gives x = 0", {{2.0f, 0.5f, 0.0f}, {0.5f, 2.0f, 0.5f}, {0.0f, 0.5f, 2.0f}},
         {0.5f, data::kSolverNegativeEpsilon / 2, 3.0f}, {}, 1.0f, {0.0f, 0.0f, 0.0f}},
        {"one unbounded variable takes step_max x (-b / A)", {{2.0f}}, {-3.0f}, {}, half, {half * (3.0f / 2.0f)}},
        {"a bound below that stops it at hi", {{2.0f}}, {-3.0f}, {0.4f}, 1.0f, {0.4f}},
        {"a bound at least the free value leaves the free value", {{2.0f}}, {-3.0f}, {5.0f}, 1.0f, {1.5f}},
        // x1 alone: w1 = -1 + x1 = 0; the tiny-bounded x0 stays 0 and adds nothing to w1.
        {"a bound below eps_pos gives 0 and no effect", {{1.0f, 0.5f}, {0.5f, 1.0f}}, {-1.0f, -1.0f},
         {eps / 4, 10.0f}, 1.0f, {0.0f, 1.0f}},
        {"a diagonal below eps_pos gives 0 and no effect", {{eps / 4, 0.5f}, {0.5f, 1.0f}}, {-1.0f, -1.0f}, {},
         1.0f, {0.0f, 1.0f}},
        // Equal b: variable 1 goes first and takes the whole need; variable 0 then has w = 0.
        {"equal b take the higher index first", {{1.0f, 1.0f}, {1.0f, 1.0f}}, {-1.0f, -1.0f}, {}, 1.0f,
         {0.0f, 1.0f}},
        // Lower b first: variable 0 (b = -2) goes first, x0 = 2, then w1 = -1 + 2 > 0.
        {"the lower b goes first", {{1.0f, 1.0f}, {1.0f, 1.0f}}, {-2.0f, -1.0f}, {}, 1.0f, {2.0f, 0.0f}},
        // Two coupled variables both clamped: A x = -b.
        {"two clamped variables solve their system", {{2.0f, 1.0f}, {1.0f, 2.0f}}, {-3.0f, -3.0f}, {}, 1.0f,
         {1.0f, 1.0f}},
        // Variable 1 first (b = -4) reaches x1 = 2; variable 0 (w0 = -1 + 2 * 1 = 1) stays 0.
        {"a positive coupling keeps the later variable at 0", {{2.0f, 1.0f}, {1.0f, 2.0f}}, {-1.0f, -4.0f}, {},
         1.0f, {0.0f, 2.0f}},
        // Variable 1 first stops at its bound 1.2; variable 0 then sees w0 = -3 + 1.2 and takes
        // x0 = 0.9, which leaves w1 = -0.2 at the bound: variable 1 stays there.
        {"an upper variable stays at its bound while another is driven", {{2.0f, 1.0f}, {1.0f, 2.0f}},
         {-3.0f, -3.5f}, {10.0f, 1.2f}, 1.0f, {0.9f, 1.2f}},
    };
    for (const LcpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The step limit stays in RAM between cases, so every case writes its own value first.
        ram.set_f32(solver_data::kStepMax, c.step_max);
        // An empty hi in the table stands for an unbounded problem and becomes a null pointer
        // here.
        const std::vector<float> x = lcp(c.a, c.b, c.hi.empty() ? nullptr : &c.hi);
        for (size_t i = 0; i < x.size(); i++) {
            EXPECT_NEAR(c.expected[i], x[i], 1e-6f) << "x[" << i << "]";
        }
    }
}

// The independent checker: x within its bounds, and the residual w = A^T x + b zero where x
// lies strictly between them, non-negative at 0 and non-positive at the bound. Answers the
// first violation found, or an empty text.
std::string check_complementarity(const Matrix& a, const std::vector<float>& b, const std::vector<float>* hi,
                                  const std::vector<float>& x, const std::vector<int32_t>& skip) {
    // The skip indices are variables the checker ignores, as the random test does for abandoned
    // variables. Every other variable must meet the conditions.
    const size_t n = a.size();
    const double at_bound = 1e-5;
    char text[200];
    for (size_t i = 0; i < n; i++) {
        bool skipped = false;
        // A linear scan of the skip list; duplicate indices in it are harmless.
        for (int32_t s : skip) {
            skipped = skipped || static_cast<size_t>(s) == i;
        }
        if (skipped) {
            continue;
        }
        // The residual is built in double. scale sums the magnitudes of its terms, so the
        // tolerance grows with them: a residual built from terms of size 100 may be off by about
        // 0.01.
        double w = b[i], scale = std::fabs(b[i]);
        for (size_t j = 0; j < n; j++) {
            w += static_cast<double>(a[j][i]) * x[j];
            scale += std::fabs(static_cast<double>(a[j][i]) * x[j]);
        }
        const double tol = 1e-4 * (1.0 + scale);
        const double upper = hi != nullptr ? (*hi)[i] : INFINITY;
        const char* fault = nullptr;
        // Written as !(x >= 0) so that a NaN also counts as outside its bounds. Without bounds,
        // upper is infinity and only the lower test applies.
        if (!(x[i] >= 0.0f) || x[i] > upper) {
            fault = "outside its bounds";
        } else if (x[i] <= at_bound) {
            fault = w >= -tol ? nullptr : "at 0 with a negative residual";
        } else if (hi != nullptr && x[i] >= upper - at_bound) {
            fault = w <= tol ? nullptr : "at its bound with a positive residual";
        } else {
            fault = std::fabs(w) <= tol ? nullptr : "between its bounds with a non-zero residual";
        }
        if (fault != nullptr) {
            // snprintf truncates the message to 200 bytes, so a very long text cannot overrun the
            // buffer.
            std::snprintf(text, sizeof text, "variable %zu: x = %g, w = %g: %s", i, static_cast<double>(x[i]), w, fault);
            return text;
        }
    }
    return {};
}

// Worked through for b = (-3, -3): x = (1, 1) gives w = (0, 0), which passes. (1.5, 0) gives w1 =
// -1.5 at 0, and (0, 0) gives w = -3, so both fail, and -0.5 lies out of bounds. With bounds of
// 0.5, w = -1.5 at the bound passes, but b0 = 1 gives w0 = 2.5, which fails.
TEST_F(Solvers, CheckerCatchesAWrongAnswer) {
    const Matrix a = {{2.0f, 1.0f}, {1.0f, 2.0f}};
    const std::vector<float> b = {-3.0f, -3.0f};
    EXPECT_EQ("", check_complementarity(a, b, nullptr, {1.0f, 1.0f}, {}));
    EXPECT_NE("", check_complementarity(a, b, nullptr, {1.5f, 0.0f}, {}));
    EXPECT_NE("", check_complementarity(a, b, nullptr, {0.0f, 0.0f}, {}));
    EXPECT_NE("", check_complementarity(a, b, nullptr, {-0.5f, 1.0f}, {}));
    const std::vector<float> hi = {0.5f, 0.5f};
    EXPECT_EQ("", check_complementarity(a, b, &hi, {0.5f, 0.5f}, {}));
    EXPECT_NE("", check_complementarity(a, {1.0f, -3.0f}, &hi, {0.5f, 0.5f}, {}));
}

// 200 seeded positive-definite problems of sizes 1 to 16, half of them with upper bounds.
TEST_F(Solvers, RandomPositiveDefiniteProblemsMeetTheConditions) {
    // A fixed seed makes the 200 problems the same on every run. The bounds are drawn from 0.05 to
    // 2, well above the solver epsilon.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> bound(0.05f, 2.0f);
    int abandoned_problems = 0;
    int at_zero = 0, between = 0, at_bound = 0;
    for (int problem = 0; problem < 200; problem++) {
        const size_t n = 1 + static_cast<size_t>(problem) % 16;
        Matrix g(n, std::vector<float>(n));
        for (auto& row : g) {
            for (float& v : row) {
                v = u(rng);
            }
        }
        Matrix a(n, std::vector<float>(n, 0.0f));
        for (size_t r = 0; r < n; r++) {
            for (size_t c = 0; c < n; c++) {
                double sum = 0.0;
                for (size_t k = 0; k < n; k++) {
                    sum += static_cast<double>(g[k][r]) * g[k][c];
                }
                a[r][c] = static_cast<float>(sum) + (r == c ? 0.2f : 0.0f);
            }
        }
        std::vector<float> b(n), hi(n);
        for (size_t i = 0; i < n; i++) {
            b[i] = 2.0f * u(rng);
            hi[i] = bound(rng);
        }
        // Odd-numbered problems are bounded. hi is still planted for the others but passed as 0.
        const bool bounded = problem % 2 == 1;
        put_matrix(kMatrix, a);
        put_vector(kB, b);
        put_vector(kHi, hi);
        put_vector(kX, std::vector<float>(n, kSentinel));
        std::vector<int32_t> abandoned;
        Call call(ram);
        // Calls the C++ entry point directly so that it can return the abandoned indices. These
        // are printed and then excluded from the checker.
        solve_bounded_complementarity(ram, &call.ctx, static_cast<int32_t>(n), kMatrix, kB, bounded ? kHi : 0u, kX,
                                      &abandoned);
        const std::vector<float> x = vector_at(kX, n);
        for (int32_t variable : abandoned) {
            std::printf("problem %d (n = %zu): variable %d was abandoned after the pivot limit\n", problem, n, variable);
        }
        abandoned_problems += abandoned.empty() ? 0 : 1;
        for (size_t i = 0; i < n; i++) {
            // These are exact comparisons. Since every bound is at least 0.05, a variable counts
            // as at 0, between or at its bound, never two of these.
            at_zero += x[i] == 0.0f ? 1 : 0;
            at_bound += bounded && x[i] == hi[i] ? 1 : 0;
            between += x[i] > 0.0f && !(bounded && x[i] == hi[i]) ? 1 : 0;
        }
        const std::string fault = check_complementarity(a, b, bounded ? &hi : nullptr, x, abandoned);
        EXPECT_EQ("", fault) << "problem " << problem << " (n = " << n << (bounded ? ", bounded" : "") << ")";
    }
    // Stores the count in the test's report properties instead of failing, so abandoned variables
    // are recorded without breaking the run.
    RecordProperty("problems_with_abandoned_variables", abandoned_problems);
    // The problems reach every kind of outcome, so the conditions above are each exercised.
    EXPECT_GT(at_zero, 0);
    EXPECT_GT(between, 0);
    EXPECT_GT(at_bound, 0);
    std::printf("%d variables at 0, %d between their bounds, %d at their bound\n", at_zero, between, at_bound);
}

// The game routine and the C++ entry point give the same answer.
TEST_F(Solvers, GameRoutineMatchesTheEntryPoint) {
    // A symmetric positive definite matrix whose tight bound of 0.2 on variable 0 can bind.
    const Matrix a = {{3.0f, 1.0f, 0.5f}, {1.0f, 2.0f, 0.25f}, {0.5f, 0.25f, 1.5f}};
    const std::vector<float> b = {-1.0f, 0.5f, -2.0f}, hi = {0.2f, 1.0f, 1.0f};
    const std::vector<float> x = lcp(a, b, &hi);
    // x is reset to the sentinel so that the second run cannot pass by leaving the first answer in
    // place.
    put_vector(kX, std::vector<float>(3, kSentinel));
    Call call(ram);
    solve_bounded_complementarity(ram, &call.ctx, 3, kMatrix, kB, kHi, kX);
    // Vector equality compares each float exactly, so the two paths must agree to the bit, not
    // just within a tolerance.
    EXPECT_EQ(x, vector_at(kX, 3));
    EXPECT_EQ("", check_complementarity(a, b, &hi, x, {}));
}

} // namespace
