// A test program's common headers: the target's own and GoogleTest's (cmake/ExamPch.cmake).
#pragma once
#include "common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
