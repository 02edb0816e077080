#pragma once

// Included once, by the source that holds a program's main. In a build with
// the address sanitizer, its leak check at the end leaves out what two system
// libraries still hold then, which only the toolkit's own teardown gives
// back; nothing of ours is allocated inside them:
// - fontconfig's patterns and configuration, held by the toolkit's font
//   caches and freed when its application object is destroyed. When the
//   toolkit itself ends the process with exit() (its display connection
//   broke), that object never is.
// - the D-Bus library's read buffer in the toolkit's bus thread, left at
//   every end under a real display.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

// A clean end prints nothing, also when the list above was used.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif
