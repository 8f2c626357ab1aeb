/*
 * Runs a program as a child process with its output and error going to temporary files, waits for
 * a bounded time and fills a DoctorRun from the results. Files let the child write any amount
 * while the parent only waits; a full pipe would block it. The JSON is parsed last, so exit code,
 * time and both texts are already there for the caller when parsing fails.
 */
#include "doctor_run.h"

#include <algorithm>

#include "tests/support/child_process.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace doctor_test {

namespace {

constexpr DWORD kRunBoundMs = 30000;

}  // namespace

std::string DoctorBesideTest() { return test_support::BesideTestProgram("brindlewave-doctor.exe"); }

::testing::AssertionResult RunDoctor(const std::vector<std::string>& args, const std::string& folder, DoctorRun* run,
                                     const std::string& program) {
  const std::string out_path = test_support::UniqueTempPath("doctor-out", ".txt");
  const std::string err_path = test_support::UniqueTempPath("doctor-err", ".txt");
  test_support::ChildStart start;
  start.program = program;
  start.args = args;
  start.folder = folder;
  start.output = test_support::InheritableFile(out_path);
  start.error = test_support::InheritableFile(err_path);
  test_support::ChildProcess child;
  const bool started = child.Start(start);
  // The parent's own handles are closed before the result of the start is looked at, so both paths
  // release them.
  CloseHandle(start.output);
  CloseHandle(start.error);
  const std::string& command = child.command_line();
  if (!started) {
    DeleteFileA(out_path.c_str());
    DeleteFileA(err_path.c_str());
    return ::testing::AssertionFailure() << "cannot start " << command << ": error " << child.start_error();
  }
  const bool ended = child.Wait(kRunBoundMs, &run->exit_code);
  run->elapsed_ms = child.MillisecondsSinceStart();
  if (!ended) {
    child.End();
    // The wait ran out without an exit code, so it is asked for once the child has been told to
    // end.
    GetExitCodeProcess(child.handle(), &run->exit_code);
  }
  run->out = test_support::ReadAll(out_path);
  run->err = test_support::ReadAll(err_path);
  DeleteFileA(out_path.c_str());
  DeleteFileA(err_path.c_str());
  if (!ended) {
    return ::testing::AssertionFailure() << command << " still ran after " << kRunBoundMs << " ms";
  }
  // A DoctorRun used for a second run must not keep the first one's report when this run gives
  // none.
  run->json = nlohmann::json();
  // A refused command line gives no report at all, and --help and --version
  // answer in text whatever else is given.
  const auto given = [&args](const char* arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
  const bool text_answer = given("--help") || given("-h") || given("/?") || given("--version");
  // For example, "--version --json" exits 0 but leaves json null, while "--json --no-probe" must
  // parse.
  if (given("--json") && !text_answer && run->exit_code != 3) {
    try {
      run->json = nlohmann::json::parse(run->out);
    } catch (const nlohmann::json::parse_error& e) {
      return ::testing::AssertionFailure() << "the output of " << command << " is not JSON (" << e.what() << "):\n"
                                           << run->out;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace doctor_test
