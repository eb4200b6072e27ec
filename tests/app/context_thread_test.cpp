#include "app/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <stdexcept>

namespace {

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack_size = 0;
    auto context = app::build_context_on_thread([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        shell::Context built;
        built.identifier = "com.sodrin.zil";
        return built;
    });
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->identifier, "com.sodrin.zil");
    EXPECT_GE(stack_size, 0x800000U);
}

TEST(ContextThread, AFailingBuilderAnswersExitCode101WithOneLine) {
    testing::internal::CaptureStderr();
    auto context = app::build_context_on_thread(
        []() -> shell::Context { throw std::runtime_error("version is not semver"); });
    auto written = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error(), 101);
    EXPECT_NE(written.find("generated context failed during its creation"), std::string::npos);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

}  // namespace
