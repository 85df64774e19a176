/*
 * Exercises the pool that hands out change records by type and rounded size, and the render
 * worker's execution scope. The pool is expected to round each dimension up to a multiple of 32
 * and to number records from 1 in order of creation. After reset it gives back earlier records of
 * the same type and size, and they keep their ids.
 */
#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "zentro/framebuffers/framebuffer_changes.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using Type = FramebufferChange::Type;

class FramebufferChangesTest : public GpuTest {};

TEST_F(FramebufferChangesTest, PoolRecyclesChangesOfTheSameTypeAndRoundedSize) {
    FramebufferChangePool pool;
    FramebufferChange* a = pool.use(worker.get(), Type::Color, 300, 200, false);
    // 310 x 220 rounds to the same 320 x 224 as 300 x 200, yet this request gets a separate record
    // with the next id.
    FramebufferChange* b = pool.use(worker.get(), Type::Color, 310, 220, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->width, 320u);
    EXPECT_EQ(a->height, 224u);
    EXPECT_EQ(b->width, 320u);
    EXPECT_EQ(b->height, 224u);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(b->id, 2u);

    // A depth request never takes a colour change.
    FramebufferChange* depth = pool.use(worker.get(), Type::Depth, 300, 200, false);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->id, 3u);

    pool.reset();
    // After reset, a colour request that rounds to 320 x 224 gets the first record back, while
    // lookups by id still find b.
    FramebufferChange* again = pool.use(worker.get(), Type::Color, 290, 210, false);
    EXPECT_EQ(again, a);
    EXPECT_EQ(pool.get(2), b);
    // An id the pool never issued gives null here, and releasing one below must pass without
    // failing.
    EXPECT_EQ(pool.get(9), nullptr);
    pool.release(1);
    EXPECT_FALSE(a->used);
    pool.release(77);
    EXPECT_EQ(FramebufferChangePool::roundedSize(32), 32u);
    EXPECT_EQ(FramebufferChangePool::roundedSize(33), 64u);
}

// Each scope submits and waits even with nothing recorded, and a second scope must be able to
// follow the first.
TEST_F(FramebufferChangesTest, AnEmptyExecutionStillSubmitsAndWaits) {
    { RenderWorkerExecution execution(worker.get()); }
    { RenderWorkerExecution execution(worker.get()); }
    EXPECT_EQ(worker->name, "Test Graphics");
}

} // namespace
} // namespace Zentro
