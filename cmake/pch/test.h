// A test program's common headers: the target's own and GoogleTest's (cmake/ExamBuildTime.cmake).
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common.h"
