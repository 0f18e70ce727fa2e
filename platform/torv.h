// Chief header of the platform library: log, options and clock; window; input; audio.
#pragma once

#include "platform/torv_log.h"
#include "platform/torv_window.h"
#include "platform/torv_input.h"
#include "platform/torv_audio.h"
