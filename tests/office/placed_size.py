#!/usr/bin/python3
"""A word processor places our PNG files at their physical size.

    tests/office/placed_size.py [PATH_TO_CLAROVEX]

Converts generated BMP scans with the density settings, inserts each PNG
into a new LibreOffice Writer document the way its Insert > Image command
does (headless, through UNO), exports the document to PDF and reads the
placed image's resolution back with pdfimages: pixels over pixels per inch
give the size on the page, which must be the one the settings ask for.

Needs LibreOffice Writer with its Python bridge (Debian: libreoffice-writer-nogui,
python3-uno) and pdfimages (poppler-utils); without them it says so and
exits with 77, which CTest counts as skipped. The setup script does not
install LibreOffice: it is too heavy for every build.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# name, source width x height, source pixels per metre, settings, expected
# placed width and height in millimetres.
CASES = [
    ("KeepDPI, 100 dpi BMP", (200, 100), 3937, "KeepDPI=1", (50.8, 25.4)),
    ("KeepDPI, indexed PNG", (200, 100), 3937, "KeepDPI=1\nFormat=png8", (50.8, 25.4)),
    ("DPI=254 over the source's", (254, 127), 3937, "DPI=254", (25.4, 12.7)),
    ("Width=40mm after the crop", (600, 300), 11811, "Crop=1\nWidth=40mm", (40.0, 20.0)),
]
TOLERANCE_MM = 0.3


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def office_tools():
    """soffice, pdfimages and LibreOffice's uno module; skipped without them."""
    soffice = shutil.which("soffice")
    pdfimages = shutil.which("pdfimages")
    if not soffice or not pdfimages:
        skip("needs LibreOffice (soffice) and pdfimages")
    try:
        import uno
    except ImportError:
        skip("needs LibreOffice's Python bridge (python3-uno)")
    return soffice, pdfimages, uno


def bmp(width, height, ppm):
    """A 24-bit BMP: white paper with a blue block inset by a quarter."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            inside = width // 4 <= x < width - width // 4 and height // 4 <= y < height - height // 4
            row += bytes((200, 60, 20)) if inside else b"\xff\xff\xff"
        rows.append(bytes(row) + b"\0" * (stride - width * 3))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), ppm, ppm, 0, 0)
    return header + info + data


class Writer:
    """One headless LibreOffice for all cases, with a profile of its own."""

    def __init__(self, soffice, uno):
        self.uno = uno
        self.profile = tempfile.mkdtemp(prefix="clarovex-office-")
        pipe = "clarovex_%d" % os.getpid()
        self.process = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--norestore", "--nologo",
             "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
             "--accept=pipe,name=%s;urp;" % pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(300):
            try:
                self.context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.1)
        else:
            self.close()
            skip("LibreOffice did not start")
        manager = self.context.ServiceManager
        self.desktop = manager.createInstanceWithContext("com.sun.star.frame.Desktop", self.context)
        self.dispatcher = manager.createInstanceWithContext(
            "com.sun.star.frame.DispatchHelper", self.context)

    def prop(self, name, value):
        from com.sun.star.beans import PropertyValue
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p

    def place(self, png, pdf):
        doc = self.desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0,
                                                (self.prop("Hidden", True),))
        frame = doc.getCurrentController().getFrame()
        self.dispatcher.executeDispatch(frame, ".uno:InsertGraphic", "", 0, (
            self.prop("FileName", self.uno.systemPathToFileUrl(png)), self.prop("AsLink", False)))
        doc.storeToURL(self.uno.systemPathToFileUrl(pdf),
                       (self.prop("FilterName", "writer_pdf_Export"),))
        doc.close(True)

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


def placed_size_mm(pdfimages, pdf):
    """Width and height on the page of the PDF's one image, from pdfimages -list."""
    out = subprocess.run([pdfimages, "-list", pdf], capture_output=True, text=True, check=True).stdout
    # Masks of the transparency are listed as rows of their own type.
    rows = [line.split() for line in out.splitlines()[2:] if line.split()[2:3] == ["image"]]
    if len(rows) != 1:
        raise RuntimeError("expected one image in the document, found %d" % len(rows))
    width, height, xppi, yppi = int(rows[0][3]), int(rows[0][4]), float(rows[0][12]), float(rows[0][13])
    return width / xppi * 25.4, height / yppi * 25.4


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "clarovex"))
    if not os.access(program, os.X_OK):
        print("no program at " + program)
        return 1
    soffice, pdfimages, uno = office_tools()

    failures = 0
    work = tempfile.mkdtemp(prefix="clarovex-placed-")
    writer = Writer(soffice, uno)
    try:
        shutil.copy(program, os.path.join(work, "clarovex"))
        for name, (w, h), ppm, settings, (want_w, want_h) in CASES:
            source = os.path.join(work, "scan.bmp")
            with open(source, "wb") as f:
                f.write(bmp(w, h, ppm))
            with open(os.path.join(work, "clarovex.INI"), "w") as f:
                f.write("[PARAMS]\n" + settings + "\n")
            run = subprocess.run([os.path.join(work, "clarovex"), source], capture_output=True, text=True)
            if run.returncode != 0:
                print("FAIL %s: the conversion failed: %s" % (name, run.stderr.strip()))
                failures += 1
                continue
            pdf = os.path.join(work, "placed.pdf")
            writer.place(os.path.join(work, "scan_TR.PNG"), pdf)
            got_w, got_h = placed_size_mm(pdfimages, pdf)
            ok = abs(got_w - want_w) <= TOLERANCE_MM and abs(got_h - want_h) <= TOLERANCE_MM
            print("%s %s: placed %.2f x %.2f mm, asked %.2f x %.2f mm"
                  % ("ok  " if ok else "FAIL", name, got_w, got_h, want_w, want_h))
            failures += not ok
    finally:
        writer.close()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
