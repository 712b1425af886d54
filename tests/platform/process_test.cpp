#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace kestrova::platform {
namespace {

std::unique_ptr<StreamingProcess> Start(std::vector<std::string> argv, bool withStdin,
                                        Context ctx = Context::Background()) {
  auto p = StreamingProcess::Start(ctx, {std::move(argv), "", {}}, withStdin);
  EXPECT_TRUE(p.has_value()) << p.error().Message();
  return p ? std::move(*p) : nullptr;
}

std::string ReadAll(StreamingProcess& p) {
  while (p.Fill()) {
  }
  std::string out(p.Buffered());
  p.Consume(out.size());
  return out;
}

TEST(StreamingProcess, WritesAndReadsMoreThanAPipeHoldsWithoutStalling) {
  // cat answers as it reads: writing 8 MiB before reading anything would stall both sides if the
  // writer did not read meanwhile.
  auto p = Start({"cat"}, true);
  ASSERT_TRUE(p);
  std::string data;
  for (int i = 0; data.size() < (8u << 20); ++i) data += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(p->Write(data));
  p->CloseInput();
  EXPECT_EQ(ReadAll(*p), data);
  EXPECT_FALSE(p->Finish().has_value());
}

TEST(StreamingProcess, AChildThatStopsReadingFailsTheWriteInsteadOfKillingUs) {
  auto p = Start({"sh", "-c", "echo gone >&2; exit 3"}, true);
  ASSERT_TRUE(p);
  std::string data(4u << 20, 'x');
  EXPECT_FALSE(p->Write(data));
  auto failure = p->Finish();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Message(), "exit status 3");
  EXPECT_EQ(p->ErrText(), "gone\n");
}

TEST(StreamingProcess, StoppingEarlyIsNoFailureAndCancellingIs) {
  auto yes = Start({"yes"}, false);
  ASSERT_TRUE(yes);
  ASSERT_TRUE(yes->Fill());
  EXPECT_THAT(std::string(yes->Buffered().substr(0, 2)), "y\n");
  EXPECT_FALSE(yes->Finish(true).has_value());

  // Cancelling the run stops what runs under it, and under a child context of it.
  for (bool underChild : {false, true}) {
    Context ctx = Context::WithCancel();
    auto sleeper = Start({"sleep", "60"}, false, underChild ? ctx.Child() : ctx);
    ASSERT_TRUE(sleeper);
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ctx.Cancel();
    });
    EXPECT_FALSE(sleeper->Fill());
    auto failure = sleeper->Finish();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Message(), "signal: killed (context canceled)") << underChild;
  }
}

// A child context (a listing begun on a guess) can be cancelled alone; the run's cancellation
// reaches it (the process test above runs under one).
TEST(Context, AChildIsDoneWithItsParentNotTheOtherWay) {
  const Context run = Context::WithCancel();
  const Context guess = run.Child();
  guess.Cancel();
  EXPECT_TRUE(guess.Done());
  EXPECT_FALSE(run.Done());
  EXPECT_TRUE(Context::WithTimeout(std::chrono::milliseconds(0)).Child().Done());
}

// A child that waits on something that never comes (a FIFO nobody writes, say) is stopped once it
// has made no progress for the stall limit; one that keeps printing runs on past the limit.
TEST(ProcessStallLimit, StopsTheSilentChildAndOnlyThatOne) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    bool withStdin;
    milliseconds limit;
    bool stalls;
  };
  const std::vector<Case> cases{
      {"silent", {"sleep", "60"}, false, milliseconds(300), true},
      {"reads stdin nobody closes", {"sh", "-c", "cat >/dev/null; echo done"}, true, milliseconds(300), true},
      {"prints to stderr only, then exits",
       {"sh", "-c", "for i in 1 2 3 4 5 6; do echo $i >&2; sleep 0.2; done"},
       false,
       milliseconds(1000),
       false},
      {"prints steadily past the limit",
       {"sh", "-c", "for i in 1 2 3 4 5 6; do echo $i; sleep 0.2; done"},
       false,
       milliseconds(1000),
       false},
      {"no limit", {"sh", "-c", "sleep 1; echo late"}, false, milliseconds(0), false},
  };
  for (const Case& c : cases) {
    ProcessSpec spec{c.argv, "", {}};
    spec.stall_limit = c.limit;
    // Run to the end.
    if (!c.withStdin) {
      const ProcessOutput out = RunProcess(Context::Background(), spec);
      if (c.stalls) {
        ASSERT_TRUE(out.failure.has_value()) << c.name;
        EXPECT_EQ(out.failure->Message(), "no output for 300ms") << c.name;
        ASSERT_NE(out.failure->As<Stalled>(), nullptr) << c.name;
        EXPECT_EQ(out.failure->As<Stalled>()->limit, c.limit) << c.name;
      } else {
        EXPECT_FALSE(out.failure.has_value()) << c.name << ": " << out.failure->Message();
      }
    }
    // Streamed.
    auto p = StreamingProcess::Start(Context::Background(), spec, c.withStdin);
    ASSERT_TRUE(p.has_value()) << c.name;
    if (c.withStdin) {
      EXPECT_TRUE((*p)->Write("some input\n")) << c.name;
    }
    while ((*p)->Fill()) {
    }
    auto failure = (*p)->Finish();
    if (c.stalls) {
      ASSERT_TRUE(failure.has_value()) << c.name;
      EXPECT_EQ(failure->Message(), "no output for 300ms") << c.name;
      EXPECT_NE(failure->As<Stalled>(), nullptr) << c.name;
    } else {
      EXPECT_FALSE(failure.has_value()) << c.name << ": " << failure->Message();
    }
  }
  // Whole seconds read as such.
  ProcessSpec spec{{"sleep", "60"}, "", {}};
  spec.stall_limit = std::chrono::seconds(1);
  const ProcessOutput out = RunProcess(Context::Background(), spec);
  ASSERT_TRUE(out.failure.has_value());
  EXPECT_EQ(out.failure->Message(), "no output for 1s");
}

// A streamed child left waiting while its reader is busy elsewhere has not stalled: only time spent
// waiting on it counts.
TEST(ProcessStallLimit, IdleTimeBetweenReadsDoesNotCount) {
  ProcessSpec spec{{"sh", "-c", "read line; echo \"$line\""}, "", {}};
  spec.stall_limit = std::chrono::milliseconds(300);
  auto p = StreamingProcess::Start(Context::Background(), spec, true);
  ASSERT_TRUE(p.has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE((*p)->Write("late\n"));
  (*p)->CloseInput();
  while ((*p)->Fill()) {
  }
  EXPECT_EQ(std::string((*p)->Buffered()), "late\n");
  auto failure = (*p)->Finish();
  EXPECT_FALSE(failure.has_value()) << failure->Message();
}

TEST(StreamingProcess, AMissingProgramIsAnError) {
  auto p = StreamingProcess::Start(Context::Background(), {{"no-such-program-kestrova"}, "", {}}, false);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Message(), "exec: \"no-such-program-kestrova\": executable file not found in $PATH");
}

// What the child reports when it cannot get to the new program, and what it hands the program: its
// working directory, the pipes as 0, 1 and 2, the environment, and every signal deliverable even
// when the starting thread had them blocked.
TEST(RunProcess, TheChildGetsToTheProgramOrSaysWhyNot) {
  const std::string dir = ::testing::TempDir();
  const std::string script = dir + "/kestrova-not-executable.sh";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\necho never\n", f);
    std::fclose(f);
  }
  struct Case {
    std::string name;
    ProcessSpec spec;
    std::string failure;  // empty: the program ran and exited 0
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a folder that is not there",
       {{"true"}, dir + "/no-such-folder", {}},
       "chdir " + dir + "/no-such-folder: No such file or directory",
       ""},
      {"a file that cannot run", {{script}, "", {}}, "fork/exec " + script + ": Permission denied", ""},
      {"a path to nothing",
       {{dir + "/no-such-program"}, "", {}},
       "exec: \"" + dir + "/no-such-program\": executable file not found in $PATH",
       ""},
      {"its folder, environment and streams",
       {{"sh", "-c", "pwd; echo \"$KESTROVA_PROBE\"; echo err >&2"}, dir, {{"KESTROVA_PROBE", "here"}}},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessOutput out = RunProcess(Context::Background(), c.spec);
    if (c.failure.empty()) {
      EXPECT_FALSE(out.failure.has_value()) << out.failure->Message();
      EXPECT_EQ(out.out, std::filesystem::canonical(dir).string() + "\nhere\n");
      EXPECT_EQ(out.err, "err\n");
    } else {
      ASSERT_TRUE(out.failure.has_value());
      EXPECT_EQ(out.failure->Message(), c.failure);
      EXPECT_EQ(out.out, "");
    }
  }

  // SIGTERM blocked here: the program still dies of the one it sends itself.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  const ProcessOutput killed =
      RunProcess(Context::Background(), {{"sh", "-c", "kill -TERM $$; echo survived"}, "", {}});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(killed.failure.has_value());
  EXPECT_EQ(killed.failure->Message(), "signal: Terminated");
  EXPECT_EQ(killed.out, "");
}

}  // namespace
}  // namespace kestrova::platform
