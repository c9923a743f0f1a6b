#pragma once
// Plane geometry shared by the whole game: world space has y pointing up,
// screen space (window pixels) has y pointing down.

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Vector2.hpp>

#include <cmath>

struct Vector2 {
    float x;
    float y;

    Vector2(float x_ = 0, float y_ = 0) : x(x_), y(y_) {}
    Vector2(const sf::Vector2<float>& v) : x(v.x), y(v.y) {}
    Vector2(const sf::Vertex& v) : x(v.position.x), y(v.position.y) {}

    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2 operator*(Vector2 o) const { return {x * o.x, y * o.y}; }
    Vector2 operator/(Vector2 o) const { return {x / o.x, y / o.y}; }

    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(float s) { x /= s; y /= s; return *this; }
    Vector2& operator*=(const Vector2& o) { x *= o.x; y *= o.y; return *this; }
    Vector2& operator/=(const Vector2& o) { x /= o.x; y /= o.y; return *this; }

    // Radians in (-pi, pi]; (0, 0) gives 0. atan2 reads the sign of a zero
    // (a mirrored 0 * -1 is -0): (-1, -0) would give -pi and (-0, 0) pi.
    float getAngle() const {
        if (y == 0 && x < 0) return std::atan2(0.0f, -1.0f);
        if (y == 0 && x == 0) return 0.0f;
        return std::atan2(y, x);
    }
    // Squared and summed in double so large coordinates keep their precision.
    float getDistance() const {
        double dx = x, dy = y;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
    Vector2 translate(float angle, float distance) const {
        return {x + std::cos(angle) * distance, y + std::sin(angle) * distance};
    }
    Vector2 rotate(float angle, Vector2 origin) const {
        float c = std::cos(angle), s = std::sin(angle);
        float dx = x - origin.x, dy = y - origin.y;
        return {origin.x + (dx * c - dy * s), origin.y + (dx * s + dy * c)};
    }

    operator sf::Vector2<float>() const { return {x, y}; }
    operator sf::Vertex() const { return sf::Vertex(sf::Vector2f(x, y)); }
};

// World space: (x, y) is the top-left corner, the rectangle hangs down to y - h.
// Screen space: (x, y) is the top-left pixel, the rectangle reaches y + h.
struct Rectangle {
    float x, y, w, h;

    operator sf::RectangleShape() const {
        sf::RectangleShape shape(sf::Vector2f(w, h));
        shape.setPosition(x, y);
        return shape;
    }
    operator sf::Rect<float>() const { return sf::Rect<float>(x, y, w, h); }
    Rectangle getRatio(float refW, float refH) const { return {x / refW, y / refH, w / refW, h / refH}; }
};

struct Circle {
    Vector2 center;
    float radius;

    operator sf::CircleShape() const {
        sf::CircleShape shape(radius, 30);
        shape.setPosition(center.x, center.y);
        return shape;
    }
};

// Edges count as inside; any comparison with NaN fails, so NaN is outside.
namespace Real {
inline bool pointInRectangle(const Vector2& p, const Rectangle& r) {
    return r.x <= p.x && p.x <= r.x + r.w && r.y - r.h <= p.y && p.y <= r.y;
}
inline bool rectangleInRectangle(const Rectangle& a, const Rectangle& b) {
    return b.x <= a.x + a.w && a.x <= b.x + b.w && a.y - a.h <= b.y && b.y - b.h <= a.y;
}
inline bool pointInCircle(const Vector2& p, const Circle& c) {
    float dx = p.x - c.center.x, dy = p.y - c.center.y;
    return std::sqrt(dx * dx + dy * dy) <= c.radius;
}
}  // namespace Real

namespace Screen {
inline bool pointInRectangle(const Vector2& p, const Rectangle& r) {
    return r.x <= p.x && p.x <= r.x + r.w && r.y <= p.y && p.y <= r.y + r.h;
}
inline bool rectangleInRectangle(const Rectangle& a, const Rectangle& b) {
    return b.x <= a.x + a.w && a.x <= b.x + b.w && b.y <= a.y + a.h && a.y <= b.y + b.h;
}
}  // namespace Screen
