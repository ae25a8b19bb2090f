"""A private Xvfb and the environment a WebKitGTK window needs under it."""
import os
import subprocess


def start_xvfb():
    """Starts Xvfb on a free display; returns the process and the display name (":N")."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def window_env(display, **extra):
    """The current environment on `display`, quiet and without portals or Wayland."""
    env = dict(os.environ)
    env.update({"DISPLAY": display, "GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory",
                "NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "GTK_USE_PORTAL": "0"})
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra)
    return env
