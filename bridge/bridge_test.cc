#include "bridge/bridge.h"
#include <gtest/gtest.h>
