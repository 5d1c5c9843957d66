#include "common/platform/folder_watch.h"
#include <gtest/gtest.h>
