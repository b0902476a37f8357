#!/usr/bin/python3
"""LibreOffice Writer pastes the window's copied result as a transparent mark.

    tests/office/pasted_copy.py PNG WIDTH HEIGHT

PNG holds the bytes the window's Copy put on the clipboard as image/png (the
window tests write them). A headless LibreOffice is given them on its
clipboard under that type, as the desktop's clipboard hands them over, and
Writer pastes them into a new document: there must be one image of
WIDTH x HEIGHT pixels, which LibreOffice reads as transparent, and which
reaches the page with its transparency (a soft mask in the exported PDF,
listed by pdfimages).

Needs what tests/office/placed_size.py needs; without it exits with 77
(skipped).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from placed_size import Writer, office_tools  # noqa: E402


def transferable(uno, data, mime):
    """The clipboard's contents: the bytes under one data flavour."""
    import unohelper
    from com.sun.star.datatransfer import DataFlavor, XTransferable

    flavor = DataFlavor()
    flavor.MimeType = mime
    flavor.HumanPresentableName = mime
    flavor.DataType = uno.getTypeByName("[]byte")

    class Contents(unohelper.Base, XTransferable):
        def getTransferData(self, asked):
            return uno.ByteSequence(data)

        def getTransferDataFlavors(self):
            return (flavor,)

        def isDataFlavorSupported(self, asked):
            return asked.MimeType == mime

    return Contents()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    png, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    soffice, pdfimages, uno = office_tools()
    with open(png, "rb") as f:
        data = f.read()

    work = tempfile.mkdtemp(prefix="clarovex-paste-")
    writer = Writer(soffice, uno)
    failures = []
    try:
        manager = writer.context.ServiceManager
        clipboard = manager.createInstanceWithContext(
            "com.sun.star.datatransfer.clipboard.SystemClipboard", writer.context)
        clipboard.setContents(transferable(uno, data, "image/png"), None)

        doc = writer.desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0,
                                                  (writer.prop("Hidden", True),))
        frame = doc.getCurrentController().getFrame()
        writer.dispatcher.executeDispatch(frame, ".uno:Paste", "", 0, ())
        images = doc.getGraphicObjects()
        if images.getCount() != 1:
            failures.append("expected one pasted image, found %d" % images.getCount())
        else:
            graphic = images.getByIndex(0).getPropertyValue("Graphic")
            size = graphic.getPropertyValue("SizePixel")
            if (size.Width, size.Height) != (width, height):
                failures.append("pasted %d x %d pixels, copied %d x %d"
                                % (size.Width, size.Height, width, height))
            if not graphic.getPropertyValue("Transparent"):
                failures.append("LibreOffice reads the pasted image as opaque")
            pdf = os.path.join(work, "pasted.pdf")
            doc.storeToURL(uno.systemPathToFileUrl(pdf),
                           (writer.prop("FilterName", "writer_pdf_Export"),))
            listed = subprocess.run([pdfimages, "-list", pdf], capture_output=True, text=True,
                                    check=True).stdout
            kinds = [line.split()[2] for line in listed.splitlines()[2:] if len(line.split()) > 2]
            if kinds.count("image") != 1 or "smask" not in kinds:
                failures.append("the page does not show it transparent (pdfimages: %s)"
                                % ", ".join(kinds))
        doc.close(True)
    finally:
        writer.close()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   pasted %d x %d, transparent in Writer and on the page" % (width, height))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
