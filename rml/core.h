// The library's globals: the installed interfaces, start-up and shutdown,
// contexts and font faces.
#pragma once

#include "rml/types.h"

#include <functional>

namespace Rml {

class Context;
class FileInterface;
class FontEngineInterface;
class RenderInterface;
class SystemInterface;

// Interfaces stay the caller's; they must outlive Shutdown. Until one is set,
// a default system interface and the stdio file interface are used.
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
void SetFileInterface(FileInterface* file_interface);
FileInterface* GetFileInterface();

// The font engine Initialise makes and owns. Without a factory it makes the
// fixed-advance stand-in.
using FontEngineFactory = std::function<UniquePtr<FontEngineInterface>()>;
void SetFontEngineFactory(FontEngineFactory factory);
// The engine in use; null outside Initialise..Shutdown.
FontEngineInterface* GetFontEngineInterface();

// Makes the default font engine and calls its Initialize last. A second call
// while initialised does nothing and returns true.
bool Initialise();
// Releases every context with its documents and elements, shuts the font
// engine down and deletes it, and forgets the installed interfaces.
void Shutdown();
bool IsInitialised();
String GetVersion();

// Null before Initialise, for an empty name or one already in use.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();

bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto, int face_index = 0);
// The bytes are not copied: keep them alive until Shutdown.
bool LoadFontFace(Span<const byte> data, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false, int face_index = 0);

}  // namespace Rml
