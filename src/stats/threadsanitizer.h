// Whether this build runs under ThreadSanitizer. Its model knows one table
// of descriptors for the whole process and sees a descriptor end only at
// close(), so the scan's workers keep to what it can follow under it.
#pragma once

namespace clanrank {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace clanrank
