// Completion records of migration steps, in a private root (the record file is a fixed
// system path).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "configupdate/step_record.h"
#include "private_root.h"
#include "test_support.h"

// Checks in a private root that marking a step done makes only that step read as done, that each
// mark appends a name="build" line to the record file, and that the file ends up mode 0600 and
// owned by uid 0.
TEST(StepRecord, RecordsTheStepAndTheBuild)
{
    testsupport::InPrivateRoot([] {
        // Removing any earlier record makes the first lookup start from an empty file.
        std::filesystem::remove(kConfigStepRecordFile);
        std::filesystem::create_directories(
            std::filesystem::path(kConfigStepRecordFile).parent_path());
        EXPECT_FALSE(ConfigStepDone("StepA"));
        EXPECT_EQ(ConfigStepMarkDone("StepA", 3700), 0);
        EXPECT_TRUE(ConfigStepDone("StepA"));
        EXPECT_FALSE(ConfigStepDone("StepB"));
        // A null name reads as not done.
        EXPECT_FALSE(ConfigStepDone(nullptr));
        EXPECT_EQ(ConfigStepMarkDone("StepB", 3700), 0);
        EXPECT_EQ(testsupport::ReadFile(kConfigStepRecordFile), "StepA=\"3700\"\nStepB=\"3700\"\n");
        struct stat st {};
        ASSERT_EQ(stat(kConfigStepRecordFile, &st), 0);
        // The 07777 mask drops the file-type bits, so 0600 also rules out any setuid, setgid or
        // sticky bit.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, 0u);
    });
}
