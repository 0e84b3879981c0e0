// Tests of the device registries: marking, case-insensitive keys, releasing, order of entries.
#include "config/ModuleWork.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// One registry as its query and assignment forms, with the list behind them.
struct Registry {
    const char* name;
    // The query and assignment forms share one name. The pointer types of these two fields select
    // the overload, so a changed signature stops the table from compiling.
    bool (*query)(const QString&);
    void (*assign)(const QString&, bool);
    // Points at the registry's own global list and owns nothing. It lets the tests see order,
    // spelling and duplicates, which the query form can't show.
    QStringList* list;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Registry& registry, std::ostream* os) {
    *os << registry.name;
}

const Registry cRegistries[] = {
    {"DeviceIsUsed", ModuleWork::DeviceIsUsed, ModuleWork::DeviceIsUsed,
     &ModuleWork::pasDeviceIsUsed},
    {"DeviceIsSelectedUSB", ModuleWork::DeviceIsSelectedUSB, ModuleWork::DeviceIsSelectedUSB,
     &ModuleWork::pasDeviceIsSelected},
};

// Each TEST_P below runs once for every entry of cRegistries, so both registries are held to the
// same rules.
class RegistryTest : public testing::TestWithParam<Registry> {
protected:
    // The lists are globals that outlive a test. Both are cleared, whichever one is the parameter,
    // before and after each test, so no mark leaks into another one.
    void SetUp() override {
        ModuleWork::pasDeviceIsUsed.clear();
        ModuleWork::pasDeviceIsSelected.clear();
    }
    void TearDown() override { SetUp(); }
};

TEST_P(RegistryTest, EmptyRegistryHoldsNothing) {
    const Registry& r = GetParam();
    EXPECT_FALSE(r.query(QString()));
    EXPECT_FALSE(r.query(QStringLiteral("SN0001")));
}

// Marks are not counted: a registry is a set, and a single release frees the key however often it
// was marked.
TEST_P(RegistryTest, DoubleMarkKeepsOneEntryAndOneReleaseFreesIt) {
    const Registry& r = GetParam();
    r.assign(QStringLiteral("SN0001"), true);
    r.assign(QStringLiteral("SN0001"), true);
    EXPECT_EQ(*r.list, QStringList{QStringLiteral("SN0001")});
    EXPECT_TRUE(r.query(QStringLiteral("SN0001")));
    r.assign(QStringLiteral("SN0001"), false);
    EXPECT_FALSE(r.query(QStringLiteral("SN0001")));
    EXPECT_TRUE(r.list->isEmpty());
}

TEST_P(RegistryTest, KeysDifferingInLetterCaseAreOneKey) {
    const Registry& r = GetParam();
    r.assign(QStringLiteral("ds1z123abc"), true);
    EXPECT_TRUE(r.query(QStringLiteral("DS1Z123ABC")));
    // A second mark in other letters adds nothing; the first spelling stays.
    r.assign(QStringLiteral("DS1Z123ABC"), true);
    EXPECT_EQ(*r.list, QStringList{QStringLiteral("ds1z123abc")});
    // A third spelling releases the entry, so removal folds case just as the query does.
    r.assign(QStringLiteral("Ds1z123AbC"), false);
    EXPECT_TRUE(r.list->isEmpty());
    // Letters beyond ASCII fold as well.
    r.assign(QStringLiteral("\u00e4rger"), true);
    EXPECT_TRUE(r.query(QStringLiteral("\u00c4RGER")));
}

TEST_P(RegistryTest, ReleasingAMissingKeyChangesNothing) {
    const Registry& r = GetParam();
    r.assign(QStringLiteral("A"), false);
    EXPECT_TRUE(r.list->isEmpty());
    r.assign(QStringLiteral("A"), true);
    r.assign(QStringLiteral("B"), false);
    // Keys are compared untrimmed: "A " with a blank is another key and must not release "A".
    r.assign(QStringLiteral("A "), false);
    EXPECT_EQ(*r.list, QStringList{QStringLiteral("A")});
}

TEST_P(RegistryTest, ReleaseRemovesOnlyTheNamedKeyAndKeepsOrder) {
    const Registry& r = GetParam();
    for (const char* key : {"K1", "K2", "K3", "K4"}) {
        r.assign(QString::fromLatin1(key), true);
    }
    r.assign(QStringLiteral("k2"), false);
    EXPECT_EQ(*r.list,
              (QStringList{QStringLiteral("K1"), QStringLiteral("K3"), QStringLiteral("K4")}));
    // A new key goes to the end and does not fill the gap that K2 left.
    r.assign(QStringLiteral("K5"), true);
    EXPECT_EQ(*r.list, (QStringList{QStringLiteral("K1"), QStringLiteral("K3"),
                                    QStringLiteral("K4"), QStringLiteral("K5")}));
    EXPECT_FALSE(r.query(QStringLiteral("K2")));
}

// A null and an empty QString compare equal, so both stand for one entry. A single blank is a key
// of its own and is not found.
TEST_P(RegistryTest, EmptyKeysAreSharedByAllThatHaveOne) {
    const Registry& r = GetParam();
    r.assign(QString(), true);
    EXPECT_TRUE(r.query(QStringLiteral("")));
    r.assign(QStringLiteral(""), true);
    EXPECT_EQ(r.list->size(), 1);
    EXPECT_FALSE(r.query(QStringLiteral(" ")));
}

// Runs outside the fixture and therefore clears the global lists itself.
TEST(ModuleWorkTest, RegistriesAreIndependent) {
    ModuleWork::pasDeviceIsUsed.clear();
    ModuleWork::pasDeviceIsSelected.clear();
    ModuleWork::DeviceIsUsed(QStringLiteral("SN1"), true);
    EXPECT_FALSE(ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN1")));
    // Releasing the serial in one registry must not free it in the other.
    ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN1"), false);
    EXPECT_TRUE(ModuleWork::DeviceIsUsed(QStringLiteral("SN1")));
    ModuleWork::pasDeviceIsUsed.clear();
}

INSTANTIATE_TEST_SUITE_P(ModuleWork, RegistryTest, testing::ValuesIn(cRegistries),
                         [](const testing::TestParamInfo<Registry>& info) {
                             // The name becomes the suffix of the test name, as in
                             // ".../DeviceIsUsed", in place of an index. GoogleTest requires such
                             // suffixes to be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// A worker polling the two stop flags sees each change made by another thread.
TEST(ModuleWorkTest, ThreadedWorkersSeeTheStopFlags) {
    for (std::atomic<bool>* flag : {&ModuleWork::pfCancelTransfer, &ModuleWork::pfCloseApp}) {
        // Must be false before the thread starts, or the worker would leave its loop at once.
        flag->store(false);
        std::atomic<bool> started{false};
        std::thread worker([&] {
            started = true;
            while (!flag->load()) {
                std::this_thread::yield();
            }
        });
        // Waits until the worker is about to poll. Otherwise the flag could be set before the
        // thread runs at all, and no change during polling would be tested.
        while (!started) {
            std::this_thread::yield();
        }
        flag->store(true);
        // If the worker missed the change, this join would hang instead of reporting a failure.
        worker.join();
        // The flags are global, so they are lowered again for whatever runs next.
        flag->store(false);
    }
}

} // namespace
