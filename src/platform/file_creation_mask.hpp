#pragma once

namespace vh::platform {

// The permission bits that the user's file mode creation mask (umask) takes away from every
// file and folder the program creates. Read without changing the mask, so that it is safe while
// other threads create files.
unsigned file_creation_mask();

}  // namespace vh::platform
