// Everything the widgets library offers, for screens that use most of it.
#pragma once

#include "engine/ui/edit_box.h"
#include "engine/ui/font.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/particle_system.h"
#include "engine/ui/plist.h"
#include "engine/ui/scale9_sprite.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_frame.h"
#include "engine/ui/table_view.h"
#include "engine/ui/texture.h"
