// The document library in one include.
#pragma once

#include "rml/context.h"
#include "rml/core.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/event.h"
#include "rml/event_listener.h"
#include "rml/file_interface.h"
#include "rml/font_engine_interface.h"
#include "rml/input.h"
#include "rml/log.h"
#include "rml/math.h"
#include "rml/render_interface.h"
#include "rml/string_utilities.h"
#include "rml/system_interface.h"
#include "rml/types.h"
