// A test with one top-level window of a given size, made before each test
// and destroyed after it.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/window.h"

class TopWindowTest : public ::testing::Test {
 protected:
  TopWindowTest(const char* title, int width, int height) : window(nullptr, title) {
    window.Attr.W = width;
    window.Attr.H = height;
  }
  void SetUp() override { ASSERT_TRUE(window.Create()); }
  void TearDown() override { window.Destroy(); }
  TWindow window;
};
