"""Pictures of X windows as PNG files: `xwd` reads the window, this turns its dump into a PNG
(stdlib only). Used instead of the WebDriver screenshot, which can wait forever for a paint."""
import struct
import subprocess
import zlib

_FIELDS = ("header_size file_version pixmap_format pixmap_depth width height xoffset byte_order "
           "bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line visual_class "
           "red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors").split()


def xwd_to_png(dump):
    header = dict(zip(_FIELDS, struct.unpack(">20I", dump[:80])))
    width, height, stride = header["width"], header["height"], header["bytes_per_line"]
    # Depth-24 dumps of the root window say 24 bits per pixel but store 4 bytes per pixel.
    if header["pixmap_format"] != 2 or header["pixmap_depth"] != 24 or stride < width * 4:
        raise ValueError(f"unsupported window dump: {header}")
    start = header["header_size"] + header["ncolors"] * 12
    order = "<" if header["byte_order"] == 0 else ">"
    masks = header["red_mask"], header["green_mask"], header["blue_mask"]
    # Each channel is one whole byte of the 32-bit pixel: pick the bytes by slicing.
    def byte_index(mask):
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xFF or shift % 8:
            raise ValueError(f"unsupported colour mask {mask:#x}")
        return shift // 8 if order == "<" else 3 - shift // 8
    index = [byte_index(m) for m in masks]
    rows = bytearray()
    for y in range(height):
        line = dump[start + y * stride: start + y * stride + width * 4]
        rgb = bytearray(width * 3)
        for channel, source in enumerate(index):
            rgb[channel::3] = line[source::4]
        rows.append(0)
        rows += rgb

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0,
                                                               0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def window_png(window, env):
    target = ["-root"] if window == "root" else ["-id", str(window)]
    dump = subprocess.run(["xwd", "-silent", *target], env=env, check=True,
                          capture_output=True, timeout=30).stdout
    return xwd_to_png(dump)
