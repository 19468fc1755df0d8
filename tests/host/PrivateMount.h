#pragma once

// Running a part of a test in a process of its own, and in a private mount
// namespace, where the test may mount what it needs (a read-only bind
// mount, a small tmpfs) without touching the host's mounts.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace questioneer::host {

// Runs `body` in a child process and returns its exit code (99 when it did
// not exit normally, 98 when the body threw). The body must not use gtest
// assertions.
inline int inChildProcess(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid < 0) return 77;
    if (pid == 0) {
        int code = 98;
        try {
            code = body();
        } catch (...) {
            // Never back into the test runner of the parent's copy.
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The same inside a private mount namespace (as `unshare -m` makes one);
// 77 when the namespace cannot be had.
inline int inPrivateMountNamespace(const std::function<int()>& body) {
    return inChildProcess([&] {
        if (unshare(CLONE_NEWNS) != 0) return 77;
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        return body();
    });
}

}  // namespace questioneer::host
