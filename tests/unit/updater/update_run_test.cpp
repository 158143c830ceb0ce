// The update run's state machine with fake steps and fake boot media: which steps run in
// which order for each outcome, the rollback, the result code and the last progress record.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "status.h"
#include "update_run.h"

namespace {

// Records every call as a word ("analyze", "P:60", "rollback", ...); answers as scripted.
struct Script {
    // A step missing from this map answers 0, so an empty Script makes every step succeed.
    std::map<std::string, int> codes; // step -> result code to answer (0: success)
    // A media step missing from this map ends with Next::Continue. Its code is kept separately, so
    // a step can fail yet still let the run go on.
    std::map<std::string, Next> next; // media step -> how it ends when its code is set
    // Steps and progress records interleaved in the order they happened, which is what the cases
    // check.
    std::vector<std::string> calls;
    std::vector<std::string> events; // update-log lines

    int code(const std::string& step) const
    {
        auto it = codes.find(step);
        return it == codes.end() ? 0 : it->second;
    }
};

// The run's reporter: every progress record and event, whoever writes it.
class Recorder final : public RunReporter {
  public:
    explicit Recorder(Script& s) : s_(s) {}
    // Encodes stage and value as one word, e.g. 'A' and -7 give "A:-7", so failure records can be
    // matched as text.
    void Progress(char stage, int value) override
    {
        s_.calls.push_back(std::string(1, stage) + ":" + std::to_string(value));
    }
    void LogEvent(const char* text) override { s_.events.push_back(text); }

  private:
    Script& s_;
};

// Bool steps succeed only when their scripted code is 0, so {"opendir", 1} makes OpenStartDir
// return false. Int steps return the scripted code itself.
class FakeSteps final : public RunSteps {
  public:
    explicit FakeSteps(Script& s) : s_(s) {}
    bool OpenStartDir(UpdateContext&) override { return Ok("opendir"); }
    bool EnterUpdateDir(UpdateContext&) override { return Ok("enter"); }
    int Analyze(UpdateContext&) override { return Code("analyze"); }
    // The flag maps to two names so a case can tell the reservation near the start from the
    // release near the end.
    int FlashDriverBuffer(UpdateContext&, bool reserve) override
    {
        return Code(reserve ? "reserve" : "release");
    }
    bool BootLoaderScript(UpdateContext&) override { return Ok("script"); }
    int StagePayloads(UpdateContext&) override { return Code("stage"); }
    bool UpgradeConfiguration(UpdateContext&) override { return Ok("config"); }
    void Cleanup(UpdateContext&) override { s_.calls.push_back("cleanup"); }
    bool ReturnToStartDir(UpdateContext&) override { return Ok("return"); }

  private:
    int Code(const char* step)
    {
        s_.calls.push_back(step);
        return s_.code(step);
    }
    bool Ok(const char* step) { return Code(step) == 0; }
    Script& s_;
};

class FakeMedia final : public BootMedia {
  public:
    explicit FakeMedia(Script& s) : s_(s) {}
    // The media write their own progress records, as the appliance's do, through the
    // context's reporter.
    StepResult Prepare(UpdateContext& ctx) override { return Step(ctx, "prepare", 10); }
    StepResult Backup(UpdateContext& ctx) override { return Step(ctx, "backup", 0); }
    StepResult Install(UpdateContext& ctx) override { return Step(ctx, "install", 60); }
    StepResult Finish(UpdateContext& ctx) override { return Step(ctx, "finish", 100); }
    void Rollback(UpdateContext&) override { s_.calls.push_back("rollback"); }
    void Keep(UpdateContext&) override { s_.calls.push_back("keep"); }

  private:
    // Records the step name, then writes progress through the context's reporter so it lands in
    // calls too. A progress of 0 writes nothing, so the "P:0" in kComplete comes from the run
    // itself.
    StepResult Step(UpdateContext& ctx, const char* step, int progress)
    {
        s_.calls.push_back(step);
        if (progress) UPDTReportProgress(ctx, 'P', progress);
        auto it = s_.next.find(step);
        return {it == s_.next.end() ? Next::Continue : it->second, s_.code(step)};
    }
    Script& s_;
};

// One outcome: scripted codes and endings, the run settings, the expected result, the last record,
// and the calls that must or must not appear.
struct Case {
    const char* name;
    std::map<std::string, int> codes;
    std::map<std::string, Next> next;
    bool group = false;
    bool bootImagesOnly = false;
    int result;
    const char* last;                 // the last progress record
    std::vector<std::string> ran;     // calls that must appear, in this order
    std::vector<std::string> skipped; // calls that must not appear
};

// The exact call sequence of a run in which every step succeeds. R:0 is recorded twice, before
// keep and again after return.
const std::vector<std::string> kComplete = {
    "opendir", "enter",  "A:10",    "analyze", "A:100",   "reserve", "P:0", "script", "prepare",
    "P:10",    "backup", "install", "P:60",    "finish",  "P:100",   "C:0", "stage",  "config",
    "C:100",   "R:0",    "keep",    "cleanup", "release", "return",  "R:0"};

// Bool steps that fail give the run fixed codes (opendir 1, enter 3, script 19, return 2), while
// int steps pass their own code through (analyze 7 gives 7). A config failure still gives 0 and
// keep. Group runs skip analyze, backup, stage and config; boot-images-only runs skip analyze and
// stage.
const Case kCases[] = {
    // A run that ends without a rollback tells the media to keep what they now hold.
    {"complete", {}, {}, false, false, 0, "R:0", kComplete, {"rollback"}},
    {"start directory",
     {{"opendir", 1}},
     {},
     false,
     false,
     1,
     "A:-1",
     {"opendir"},
     {"enter", "release", "return"}},
    {"update directory",
     {{"enter", 1}},
     {},
     false,
     false,
     3,
     "A:-3",
     {"enter", "release", "return"},
     {"analyze", "cleanup"}},
    {"refused package",
     {{"analyze", 7}},
     {},
     false,
     false,
     7,
     "A:-7",
     {"analyze", "release", "return"},
     {"A:100", "reserve", "prepare", "cleanup"}},
    {"buffer not reserved",
     {{"reserve", 23}},
     {},
     false,
     false,
     23,
     "A:-23",
     {"reserve", "release"},
     {"P:0", "script"}},
    {"script not run",
     {{"script", 1}},
     {},
     false,
     false,
     19,
     "P:-19",
     {"script", "release"},
     {"prepare", "cleanup"}},
    {"media not prepared",
     {{"prepare", 18}},
     {{"prepare", Next::End}},
     false,
     false,
     18,
     "P:-18",
     {"prepare", "P:10", "release"},
     {"backup", "rollback", "cleanup"}},
    {"backup failed",
     {{"backup", 15}},
     {{"backup", Next::End}},
     false,
     false,
     15,
     "P:-15",
     {"backup", "release"},
     {"install", "rollback", "cleanup"}},
    {"install failed",
     {{"install", 20}},
     {{"install", Next::Rollback}},
     false,
     false,
     20,
     "P:-20",
     {"install", "rollback", "cleanup", "release"},
     {"finish", "C:0", "keep"}},
    {"lock failed after install",
     {{"finish", 21}},
     {},
     false,
     false,
     21,
     "R:-21",
     {"finish", "stage", "config", "R:0", "rollback", "cleanup"},
     {}},
    {"staging failed",
     {{"stage", 26}},
     {},
     false,
     false,
     26,
     "C:-26",
     {"stage", "rollback", "cleanup"},
     {"config", "C:100", "keep"}},
    {"system VERSION unreadable",
     {{"config", 1}},
     {},
     false,
     false,
     0,
     "C:0",
     {"config", "keep", "cleanup"},
     {"C:100", "rollback"}},
    {"buffer not released",
     {{"release", 23}},
     {},
     false,
     false,
     23,
     "R:-23",
     {"R:0", "release", "return"},
     {}},
    {"return failed", {{"return", 1}}, {}, false, false, 2, "R:-2", {"return"}, {}},
    {"group update",
     {},
     {},
     true,
     false,
     0,
     "R:0",
     {"install", "C:0", "R:0", "cleanup"},
     {"analyze", "backup", "stage", "config"}},
    {"group update install failed",
     {{"install", 20}},
     {{"install", Next::Rollback}},
     true,
     false,
     20,
     "P:-20",
     {"install", "keep", "cleanup"},
     {"rollback"}},
    {"boot images only",
     {},
     {},
     false,
     true,
     0,
     "R:0",
     {"backup", "install", "config"},
     {"analyze", "stage"}},
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateRunCase : public ::testing::TestWithParam<Case> {};

TEST_P(UpdateRunCase, StepsResultAndLastRecord)
{
    const Case& c = GetParam();
    Script script;
    script.codes = c.codes;
    script.next = c.next;
    Recorder recorder(script);
    UpdateContext ctx;
    // Needed because the fake media write their progress through the context's reporter.
    ctx.reporter = &recorder;
    ctx.settings.groupUpdate = c.group;
    ctx.settings.bootImagesOnly = c.bootImagesOnly;
    FakeSteps steps(script);
    FakeMedia media(script);

    EXPECT_EQ(UPDTRunUpdate(ctx, steps, media), c.result);
    EXPECT_EQ(ctx.result, c.result);
    // The final record carries the failing stage's letter with the negated result, e.g. "P:-20"
    // after a failed install.
    EXPECT_EQ(script.calls.back(), c.last);
    // The calls named must come in this order (others may lie between them).
    size_t at = 0;
    // at is never reset, so each named call must be found at or after the previous one's position.
    for (const std::string& call : c.ran) {
        while (at < script.calls.size() && script.calls[at] != call)
            ++at;
        EXPECT_LT(at, script.calls.size()) << "missing or out of order: " << call;
    }
    for (const std::string& call : c.skipped)
        EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), call), 0) << call;
    // The update log: completion on a complete run, the failure line on every failed one.
    bool completed = std::count(script.calls.begin(), script.calls.end(), "R:0") > 0;
    // Both lines are possible at once: "lock failed after install" records R:0 before rolling back
    // and still ends with result 21.
    std::vector<std::string> expected;
    if (completed) expected.push_back("Congratulation!! The update has been completed!!");
    if (c.result != 0)
        expected.push_back("Failed to accomplish the update! (errno = " + std::to_string(c.result) +
                           ")");
    EXPECT_EQ(script.events, expected);
}

TEST(UpdateRun, CompleteRunCallsEveryStepInOrder)
{
    Script script;
    Recorder recorder(script);
    UpdateContext ctx;
    ctx.reporter = &recorder;
    FakeSteps steps(script);
    FakeMedia media(script);
    // With an empty script, every step succeeds and the whole sequence is compared exactly.
    ASSERT_EQ(UPDTRunUpdate(ctx, steps, media), 0);
    EXPECT_EQ(script.calls, kComplete);
}

// Non-alphanumeric characters become '_' because gtest accepts only letters, digits and
// underscores in parameter names, e.g. "start directory" becomes "start_directory".
INSTANTIATE_TEST_SUITE_P(Outcomes, UpdateRunCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
