#include "common/platform/event_wait.h"
#include <gtest/gtest.h>
