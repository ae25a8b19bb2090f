#pragma once

namespace vh {

// The registry of running work shared by the commands.
class AppState {};

}  // namespace vh
