// Runs a test scenario in a child process of its own. The console runtime is process-wide state:
// once started and stopped it keeps its registered game, its threads' records and its digest,
// so a second scenario in the same process would meet the first one's runtime. A scenario that
// starts the runtime therefore runs in a fresh child, whatever runs the test program (CTest's one
// process per case, or the whole program at once); the child's failures are reported in the
// parent's test, with the child's end (exit status or signal).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace quorix_test {

namespace own_process_detail {

// Relays every failed assertion of the child, as "file:line: message", to the parent's pipe.
class FailureRelay : public ::testing::EmptyTestEventListener {
public:
    explicit FailureRelay(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::string text = std::string(result.file_name() ? result.file_name() : "?") + ":" +
                           std::to_string(result.line_number()) + ": " + result.message() + "\n";
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
};

inline std::string describe_end(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace own_process_detail

// Runs `scenario` in a forked child and waits for it; the parent's test fails, with the child's
// failure messages, when the child fails an assertion, exits otherwise than with 0 or dies.
// Call it from the test body; the fixture's SetUp and TearDown run in the parent.
inline void run_in_own_process(const std::function<void()>& scenario) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        ::close(fds[0]);
        ::testing::UnitTest::GetInstance()->listeners().Append(new own_process_detail::FailureRelay(fds[1]));
        // An exception must end the child here too: left to the test program it would go on
        // running the parent's remaining tests in the child and exit through the runtime's
        // static records, which a forked child may never finish destroying.
        try {
            scenario();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the scenario threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the scenario threw";
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(fds[1]);
    std::string failures;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        failures.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the scenario's process ended with " << own_process_detail::describe_end(status)
                      << (failures.empty() ? std::string() : ":\n" + failures);
    }
}

} // namespace quorix_test
