// Makes the data directory's pictures: each source describes one picture
// in text and becomes one IFF ILBM file.
//
//   ilbm_maker SOURCE OUTPUT
//
// A source is a list of lines; "#" starts a comment. Coordinates are pixels
// from the top-left corner, both ends of a range included.
//   size W H                   the picture's size (first)
//   colour C RRGGBB            names a colour by one character; the first
//                              colour named is palette index 0 (transparent
//                              for pictures that are not 48 x 48)
//   fill C                     the whole picture
//   box C X0 Y0 X1 Y1          filled rectangle
//   frame C T X0 Y0 X1 Y1      rectangle outline T pixels thick
//   line C T X0 Y0 X1 Y1 ...   connected lines T pixels thick
//   curve C T X0 Y0 XM YM X1 Y1   a curve from X0,Y0 through XM,YM to X1,Y1
//   disc C CX CY RX RY         filled ellipse
//   ring C T CX CY RX RY       ellipse outline T pixels thick
//   arc C T CX CY R FROM TO    circular arc, angles in degrees (0 right, 90 up)
//   poly C X0 Y0 X1 Y1 ...     filled polygon
//   pixels X Y                 the rows that follow, up to "end", one
//                              character a pixel; "-" leaves a pixel as it is
// The palette has as few planes as the colours need.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kt/widgets/IlbmWriter.h"

namespace {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
    std::map<char, uint8_t> colourIndex;
    std::vector<uint8_t> palette;

    void Set(int x, int y, uint8_t index)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            indices[size_t(y) * width + x] = index;
    }
};

double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((px - x0) * dx + (py - y0) * dy) / length : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

void ThickSegment(Canvas& canvas, uint8_t index, double thickness, double x0, double y0, double x1, double y1)
{
    const double half = thickness / 2;
    const int left = int(std::floor(std::min(x0, x1) - half - 1)), right = int(std::ceil(std::max(x0, x1) + half + 1));
    const int top = int(std::floor(std::min(y0, y1) - half - 1)), bottom = int(std::ceil(std::max(y0, y1) + half + 1));
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++)
            if (SegmentDistance(x, y, x0, y0, x1, y1) <= std::max(half, 0.5))
                canvas.Set(x, y, index);
}

void Polygon(Canvas& canvas, uint8_t index, const std::vector<double>& xy)
{
    const size_t n = xy.size() / 2;
    for (int y = 0; y < canvas.height; y++) {
        const double sy = y + 0.5;
        for (int x = 0; x < canvas.width; x++) {
            const double sx = x + 0.5;
            bool inside = false;
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
                // Vertices name pixels, so the edges run through pixel centres.
                const double xi = xy[2 * i] + 0.5, yi = xy[2 * i + 1] + 0.5;
                const double xj = xy[2 * j] + 0.5, yj = xy[2 * j + 1] + 0.5;
                if ((yi > sy) != (yj > sy) && sx < (xj - xi) * (sy - yi) / (yj - yi) + xi)
                    inside = !inside;
            }
            if (inside)
                canvas.Set(x, y, index);
        }
    }
}

bool Fail(const std::string& source, int line, const std::string& what)
{
    std::cerr << source << ":" << line << ": " << what << "\n";
    return false;
}

bool Build(const std::string& source, Canvas& canvas)
{
    std::ifstream in(source);
    if (!in)
        return Fail(source, 0, "cannot be read");
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        lineNumber++;
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        std::string command;
        if (!(words >> command))
            continue;
        if (command == "size") {
            if (!(words >> canvas.width >> canvas.height) || canvas.width < 1 || canvas.height < 1 ||
                canvas.width > 1024 || canvas.height > 1024)
                return Fail(source, lineNumber, "bad size");
            canvas.indices.assign(size_t(canvas.width) * canvas.height, 0);
            continue;
        }
        if (!canvas.width)
            return Fail(source, lineNumber, "size must come first");
        if (command == "colour") {
            std::string name, rgb;
            if (!(words >> name >> rgb) || name.size() != 1 || rgb.size() != 6 || canvas.colourIndex.count(name[0]) ||
                canvas.colourIndex.size() == 256)
                return Fail(source, lineNumber, "bad colour");
            const unsigned long value = std::stoul(rgb, nullptr, 16);
            canvas.colourIndex[name[0]] = static_cast<uint8_t>(canvas.colourIndex.size());
            canvas.palette.push_back(static_cast<uint8_t>(value >> 16));
            canvas.palette.push_back(static_cast<uint8_t>(value >> 8));
            canvas.palette.push_back(static_cast<uint8_t>(value));
            continue;
        }
        if (command == "pixels") {
            int x0, y0;
            if (!(words >> x0 >> y0))
                return Fail(source, lineNumber, "pixels needs X Y");
            int y = y0;
            while (std::getline(in, text)) {
                lineNumber++;
                if (text == "end")
                    break;
                for (size_t i = 0; i < text.size(); i++) {
                    if (text[i] == '-')
                        continue;
                    auto found = canvas.colourIndex.find(text[i]);
                    if (found == canvas.colourIndex.end())
                        return Fail(source, lineNumber, std::string("unknown colour ") + text[i]);
                    canvas.Set(x0 + int(i), y, found->second);
                }
                y++;
            }
            continue;
        }
        std::string colourName;
        if (!(words >> colourName) || colourName.size() != 1 || !canvas.colourIndex.count(colourName[0]))
            return Fail(source, lineNumber, "unknown colour");
        const uint8_t index = canvas.colourIndex[colourName[0]];
        std::vector<double> numbers;
        double number;
        while (words >> number)
            numbers.push_back(number);
        auto need = [&](size_t count, bool pairsAfter) {
            return pairsAfter ? numbers.size() >= count && (numbers.size() - count) % 2 == 0
                              : numbers.size() == count;
        };
        if (command == "fill") {
            std::fill(canvas.indices.begin(), canvas.indices.end(), index);
        } else if (command == "box" && need(4, false)) {
            for (int y = int(numbers[1]); y <= int(numbers[3]); y++)
                for (int x = int(numbers[0]); x <= int(numbers[2]); x++)
                    canvas.Set(x, y, index);
        } else if (command == "frame" && need(5, false)) {
            const int t = int(numbers[0]);
            const int x0 = int(numbers[1]), y0 = int(numbers[2]), x1 = int(numbers[3]), y1 = int(numbers[4]);
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++)
                    if (x < x0 + t || x > x1 - t || y < y0 + t || y > y1 - t)
                        canvas.Set(x, y, index);
        } else if (command == "line" && need(5, true) && numbers.size() >= 5) {
            for (size_t i = 1; i + 3 < numbers.size(); i += 2)
                ThickSegment(canvas, index, numbers[0], numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]);
        } else if (command == "curve" && need(7, false)) {
            const double x0 = numbers[1], y0 = numbers[2], xm = numbers[3], ym = numbers[4];
            const double x1 = numbers[5], y1 = numbers[6];
            const double cx = 2 * xm - (x0 + x1) / 2, cy = 2 * ym - (y0 + y1) / 2;
            double px = x0, py = y0;
            for (int step = 1; step <= 32; step++) {
                const double t = step / 32.0, u = 1 - t;
                const double qx = u * u * x0 + 2 * t * u * cx + t * t * x1;
                const double qy = u * u * y0 + 2 * t * u * cy + t * t * y1;
                ThickSegment(canvas, index, numbers[0], px, py, qx, qy);
                px = qx;
                py = qy;
            }
        } else if ((command == "disc" && need(4, false)) || (command == "ring" && need(5, false))) {
            const bool ring = command == "ring";
            const double half = ring ? numbers[0] / 2 : 0;
            const double cx = numbers[ring], cy = numbers[ring + 1], rx = numbers[ring + 2], ry = numbers[ring + 3];
            for (int y = 0; y < canvas.height; y++)
                for (int x = 0; x < canvas.width; x++) {
                    const double dx = x - cx, dy = y - cy;
                    auto inside = [&](double grow) {
                        const double a = rx + grow, b = ry + grow;
                        return a > 0 && b > 0 && (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1.0;
                    };
                    if (ring ? inside(half) && !inside(-half) : inside(0.5))
                        canvas.Set(x, y, index);
                }
        } else if (command == "arc" && need(6, false)) {
            const double cx = numbers[1], cy = numbers[2], radius = numbers[3];
            const double from = numbers[4] * M_PI / 180, to = numbers[5] * M_PI / 180;
            double px = cx + radius * std::cos(from), py = cy - radius * std::sin(from);
            for (int step = 1; step <= 48; step++) {
                const double angle = from + (to - from) * step / 48;
                const double qx = cx + radius * std::cos(angle), qy = cy - radius * std::sin(angle);
                ThickSegment(canvas, index, numbers[0], px, py, qx, qy);
                px = qx;
                py = qy;
            }
        } else if (command == "poly" && numbers.size() >= 6 && numbers.size() % 2 == 0) {
            Polygon(canvas, index, numbers);
        } else {
            return Fail(source, lineNumber, "unknown command or wrong number of values: " + command);
        }
    }
    if (!canvas.width || canvas.colourIndex.empty())
        return Fail(source, lineNumber, "no size or no colours");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: ilbm_maker SOURCE OUTPUT\n";
        return 2;
    }
    Canvas canvas;
    if (!Build(argv[1], canvas))
        return 1;
    uint8_t depth = 1;
    while ((size_t(1) << depth) < canvas.colourIndex.size())
        depth++;
    canvas.palette.resize(size_t(3) << depth, 0);
    IlbmWriteSpec spec;
    spec.width = static_cast<uint16_t>(canvas.width);
    spec.height = static_cast<uint16_t>(canvas.height);
    spec.depth = depth;
    spec.compression = 1;
    spec.indices = canvas.indices.data();
    spec.palette = canvas.palette.data();
    const std::vector<uint8_t> file = EncodeIlbm(spec);
    const std::string temporary = std::string(argv[2]) + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (out && std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::cerr << argv[2] << ": cannot be written\n";
        std::remove(temporary.c_str());
        return 1;
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot be written\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
