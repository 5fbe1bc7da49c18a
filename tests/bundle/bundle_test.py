#!/usr/bin/env python3
"""The Mac bundle's own pieces, made here the way the Mac build makes them: the Info.plist,
filled from resources/Info.plist.in by resources/InfoPlist.cmake, and the icon drawn by
wickly-icns. Each is read back with what a Mac reads it by: Python's plistlib, and the icns
format's own structure with PNG entries."""

import argparse
import base64
import os
import plistlib
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ARGS = None


class InfoPlistTest(unittest.TestCase):
    def fill(self, **values):
        """Runs the build's script with `values`; the filled file's text, or None if it refused."""
        with tempfile.TemporaryDirectory() as scratch:
            output = os.path.join(scratch, "Info.plist")
            command = [ARGS.cmake, f"-DOUTPUT={output}"]
            command += [f"-D{name}={value}" for name, value in values.items()]
            command += ["-P", os.path.join(ARGS.source, "resources", "InfoPlist.cmake")]
            ran = subprocess.run(command, capture_output=True, text=True)
            if ran.returncode != 0:
                return None
            with open(output, "rb") as file:
                return file.read()

    def build_values(self, **changes):
        """What the Mac build passes: this project's version, bundle identifier and minimum."""
        values = {
            "WICKLY_BUNDLE_ID": ARGS.bundle_id,
            "WICKLY_BUNDLE_EXECUTABLE": "Wickly",
            "WICKLY_VERSION": ARGS.version,
            "WICKLY_MACOS_MINIMUM": ARGS.minimum,
        }
        values.update(changes)
        return values

    def test_every_key_a_mac_reads_with_the_projects_values(self):
        key = base64.b64encode(bytes(range(32))).decode()
        # A feed whose query has the characters XML escapes.
        feed = "https://updates.quillo.com/mac/feed.json?channel=stable&for=<all>"
        text = self.fill(**self.build_values(WICKLY_UPDATE_FEED=feed, WICKLY_UPDATE_PUBLIC_KEY=key))
        self.assertIsNotNone(text)
        self.assertTrue(text.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist'))
        information = plistlib.loads(text, fmt=plistlib.FMT_XML)
        self.assertEqual(
            information,
            {
                "CFBundleDevelopmentRegion": "en",
                "CFBundleDisplayName": "Wickly",
                "CFBundleExecutable": "Wickly",
                "CFBundleIconFile": "Wickly",
                "CFBundleIdentifier": "com.quillo.wickly",
                "CFBundleInfoDictionaryVersion": "6.0",
                "CFBundleName": "Wickly",
                "CFBundlePackageType": "APPL",
                "CFBundleShortVersionString": ARGS.version,
                "CFBundleVersion": ARGS.version,
                "CFBundleURLTypes": [
                    {"CFBundleURLName": "com.quillo.wickly", "CFBundleURLSchemes": ["quillomac"]}
                ],
                "LSApplicationCategoryType": "public.app-category.business",
                "LSMinimumSystemVersion": "14.0",
                "LSUIElement": True,
                "NSAppleEventsUsageDescription": "Wickly sends the texts Quillo has ready for you "
                "through Messages, from your own number, and checks that each one went.",
                "NSHighResolutionCapable": True,
                "NSPrincipalClass": "NSApplication",
                "SUFeedURL": feed,
                "SUPublicEDKey": key,
            },
        )

    def test_without_a_feed_and_a_key_there_are_no_update_keys(self):
        for extra in ({}, {"WICKLY_UPDATE_FEED": "https://updates.quillo.com/feed.json"}):
            with self.subTest(extra=extra):
                information = plistlib.loads(self.fill(**self.build_values(**extra)))
                self.assertNotIn("SUFeedURL", information)
                self.assertNotIn("SUPublicEDKey", information)

    def test_values_that_would_break_the_xml_stay_text(self):
        information = plistlib.loads(self.fill(**self.build_values(WICKLY_BUNDLE_ID='com.quillo.<&">')))
        self.assertEqual(information["CFBundleIdentifier"], 'com.quillo.<&">')

    def test_a_value_the_bundle_needs_is_never_left_empty(self):
        for missing in ("WICKLY_BUNDLE_ID", "WICKLY_BUNDLE_EXECUTABLE", "WICKLY_VERSION", "WICKLY_MACOS_MINIMUM"):
            with self.subTest(missing=missing):
                values = self.build_values()
                del values[missing]
                self.assertIsNone(self.fill(**values))


class EntitlementsTest(unittest.TestCase):
    def test_what_each_signature_grants(self):
        expected = {
            # Apple events to Messages under the hardened runtime, and nothing more.
            "Wickly.entitlements": {"com.apple.security.automation.apple-events": True},
            # The web engine's JavaScript compiler.
            "QtWebEngineProcess.entitlements": {"com.apple.security.cs.allow-jit": True},
        }
        for name, grants in expected.items():
            with self.subTest(name=name):
                with open(os.path.join(ARGS.source, "resources", name), "rb") as file:
                    self.assertEqual(plistlib.load(file, fmt=plistlib.FMT_XML), grants)


# The PNG entries of an icon family, in the order wickly-icns writes them.
ICON_ENTRIES = [
    (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"ic12", 64), (b"ic07", 128),
    (b"ic13", 256), (b"ic08", 256), (b"ic14", 512), (b"ic09", 512), (b"ic10", 1024),
]


def png_pixels(png):
    """Width, height and whether any pixel is drawn, of an 8-bit RGBA PNG."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, width, height, idat = 8, 0, 0, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", data[:10])
            if (depth, colour) != (8, 6):
                raise ValueError("not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += data
        at += 12 + length
    raw = zlib.decompress(idat)
    row = 1 + 4 * width
    drawn = any(any(raw[r * row + 1:(r + 1) * row]) for r in range(height))
    return width, height, drawn


class IconTest(unittest.TestCase):
    def test_every_size_is_a_drawn_png_of_its_size(self):
        with tempfile.TemporaryDirectory() as scratch:
            output = os.path.join(scratch, "Wickly.icns")
            artwork = os.path.join(ARGS.source, "resources", "wickly.svg")
            ran = subprocess.run([ARGS.icns, artwork, output], capture_output=True, text=True)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            with open(output, "rb") as file:
                icns = file.read()
        self.assertEqual(icns[:4], b"icns")
        self.assertEqual(struct.unpack(">I", icns[4:8])[0], len(icns))
        at, found = 8, []
        while at < len(icns):
            kind, length = struct.unpack(">4sI", icns[at:at + 8])
            self.assertGreater(length, 8)
            found.append((kind, png_pixels(icns[at + 8:at + length])))
            at += length
        self.assertEqual(at, len(icns))
        self.assertEqual(found, [(kind, (pixels, pixels, True)) for kind, pixels in ICON_ENTRIES])

    def test_what_is_not_svg_makes_no_icon(self):
        with tempfile.TemporaryDirectory() as scratch:
            artwork = os.path.join(scratch, "wickly.svg")
            with open(artwork, "w") as file:
                file.write("not svg")
            output = os.path.join(scratch, "Wickly.icns")
            ran = subprocess.run([ARGS.icns, artwork, output], capture_output=True, text=True)
            self.assertNotEqual(ran.returncode, 0)
            self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("--cmake", "--source", "--icns", "--version", "--bundle-id", "--minimum"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
