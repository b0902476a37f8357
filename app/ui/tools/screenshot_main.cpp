// The screenshot tool: clarovex_screenshot FOLDER SAMPLE (see scripts/screenshot).
#include "app/ui/interactive.h"

int main(int argc, char** argv) {
    return clarovex::RunScreenshots(argc, argv);
}
