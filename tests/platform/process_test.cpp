#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

  Context ctx = Context::WithCancel();
  auto sleeper = Start({"sleep", "60"}, false, ctx);
  ASSERT_TRUE(sleeper);
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  EXPECT_FALSE(sleeper->Fill());
  auto failure = sleeper->Finish();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Message(), "signal: killed (context canceled)");
}

TEST(StreamingProcess, AMissingProgramIsAnError) {
  auto p = StreamingProcess::Start(Context::Background(), {{"no-such-program-kestrova"}, "", {}}, false);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Message(), "exec: \"no-such-program-kestrova\": executable file not found in $PATH");
}

}  // namespace
}  // namespace kestrova::platform
