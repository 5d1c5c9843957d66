#include "common/platform/streamed_child.h"
#include <gtest/gtest.h>
