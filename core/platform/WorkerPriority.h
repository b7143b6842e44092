#pragma once

namespace vantrel {

// The scheduling priority of the threads that do the long work (checks, plans, copies and
// the threads that help them): a few nice steps below the process's own, which its first
// thread, the interface's, keeps. On a busy machine the interface then gets a core before
// the work does. Linux keeps a nice value per thread and a new thread starts with its
// maker's; an unprivileged thread cannot take its priority back up, so a thread lowered
// once works below for good.
namespace WorkerPriority {

// Nice steps between the process and its workers.
inline constexpr int kBelow = 5;

// Lowers the calling thread to the workers' priority unless it is there or lower already.
// Does nothing on the process's first thread. A system call the first time on a thread,
// nothing after.
void lowerThisThread();

// The nice value of the calling thread, and of the process's first thread.
int ofThisThread();
int ofProcess();

}  // namespace WorkerPriority
}  // namespace vantrel
