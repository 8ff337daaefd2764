// Memory account of the modelling tables: every array charges its size plus 64 bytes, and the
// exit line reports the sum, so each table's charge is fixed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/RandomGenerator.h"
#include "core/ResourceMonitor.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/DirectContextTable.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/ProbabilityRefiner.h"
#include "model/primitives/RunContextTable.h"
#include "model/primitives/StateProbabilityMap.h"

namespace kelmo {
namespace {

TEST(MemoryCharge, EachTableChargesItsArrays) {
    RandomGenerator random;
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>()> create;
        int64_t bytes;
    } cases[] = {
        {"state map", [] { return std::make_shared<StateProbabilityMap>(); }, 256 * 2 + 64},
        {"refiner of 256", [] { return std::make_shared<ProbabilityRefiner>(256); }, 256 * 66 + 64},
        {"refiner of 65536", [] { return std::make_shared<ProbabilityRefiner>(65536); },
         4325376 + 64},
        // Inputs, weights, selected sets and outputs, and the same four of the second layer.
        {"main mixer of 400 inputs",
         [] { return std::make_shared<LogisticMixer>(400, 1024, 4, 128); },
         (800 + 64) + (819200 + 64) + (16 + 64) + (16 + 64) + (16 + 64) + (16 + 64) + (4 + 64) +
             (4 + 64)},
        {"main mixer of 416 inputs",
         [] { return std::make_shared<LogisticMixer>(416, 1024, 4, 128); },
         (832 + 64) + (851968 + 64) + (16 + 64) + (16 + 64) + (16 + 64) + (16 + 64) + (4 + 64) +
             (4 + 64)},
        // Buckets, four arrays of one 32-bit word per context, and one map per context.
        {"hashed table of 9 contexts",
         [&random] { return std::make_shared<ContextHashTable>(32 * 65536, 9, random); },
         (2097152 + 64) + 4 * (36 + 64) + 9 * (512 + 64)},
        {"run table", [] { return std::make_shared<RunContextTable>(65536); }, 65536 + 64},
        {"direct table", [] { return std::make_shared<DirectContextTable>(65536); }, 131072 + 64},
    };
    ResourceMonitor& account = ResourceMonitor::instance();
    for (const auto& c : cases) {
        const int64_t before = account.current();
        std::shared_ptr<void> table = c.create();
        EXPECT_EQ(account.current() - before, c.bytes) << c.name;
        table.reset();
        EXPECT_EQ(account.current(), before) << c.name;
    }
}

}  // namespace
}  // namespace kelmo
