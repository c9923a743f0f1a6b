/*
 * Checks the geometry helpers. Point and rectangle tests run in two spaces: the world (Real),
 * where a rectangle reaches down from its y, and the screen (Screen), where it reaches up the page
 * towards larger y. Vector2 rotation, translation, angle and distance are also checked, along with
 * element-wise arithmetic and conversions to SFML shapes. Edges and corners count as inside or
 * overlapping, and a NaN anywhere makes a containment test false.
 */
#include "engine/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float pi = 3.14159265358979f;
// Any comparison with NaN is false, so every containment test given one must come out false.
const float nan = std::numeric_limits<float>::quiet_NaN();

struct PointCase {
    Vector2 p;
    bool inWorld;
    bool inScreen;
};

// The rectangle {0, 0, 10, 10}: in the world it hangs down from y = 0 to
// y = -10, on the screen it reaches down from y = 0 to y = 10.
TEST(Math, PointInRectangleBothSpaces) {
    const Rectangle r{0, 0, 10, 10};
    const PointCase cases[] = {
        {{5, -5}, true, false},
        {{5, 5}, false, true},
        {{0, 0}, true, true},       // corner shared by both
        {{10, -10}, true, false},   // far world corner
        {{10, 10}, false, true},    // far screen corner
        {{10, -5}, true, false},    // right edge
        {{10.001f, -5}, false, false},
        {{-0.001f, 5}, false, false},
        {{5, -10.001f}, false, false},
        {{nan, -5}, false, false},
        {{5, nan}, false, false},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
        EXPECT_EQ(Real::pointInRectangle(c.p, r), c.inWorld);
        EXPECT_EQ(Screen::pointInRectangle(c.p, r), c.inScreen);
    }
    // A NaN in the rectangle rather than in the point must also give false.
    EXPECT_FALSE(Real::pointInRectangle({5, -5}, Rectangle{nan, 0, 10, 10}));
}

struct OverlapCase {
    Rectangle a, b;
    bool world;
    bool screen;
};

TEST(Math, RectangleOverlapCountsTouching) {
    const Rectangle r{0, 0, 10, 10};
    // Overlap is symmetric, so each pair is checked both ways round in both spaces.
    const OverlapCase cases[] = {
        {r, {10, -10, 5, 5}, true, false},    // world: corners touch
        {r, {0, -10.5f, 5, 5}, false, false}, // world: half a unit below
        {r, {10, 10, 5, 5}, false, true},     // screen: corners touch
        {r, {10, 0, 5, 5}, true, true},       // share the right edge
        {r, {2, -2, 3, 3}, true, true},       // inside
        {r, {-20, 20, 50, 50}, true, false},  // around it in the world, below it on screen
        {r, {-20, -20, 50, 50}, false, true}, // and the other way round
        {r, {10.5f, 0, 5, 5}, false, false},
        {r, {nan, 0, 5, 5}, false, false},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "{" << c.b.x << ", " << c.b.y << ", " << c.b.w << ", " << c.b.h << "}");
        EXPECT_EQ(Real::rectangleInRectangle(c.a, c.b), c.world);
        EXPECT_EQ(Real::rectangleInRectangle(c.b, c.a), c.world);
        EXPECT_EQ(Screen::rectangleInRectangle(c.a, c.b), c.screen);
        EXPECT_EQ(Screen::rectangleInRectangle(c.b, c.a), c.screen);
    }
}

TEST(Math, PointInCircleEdgeIsInside) {
    const Circle c{{1, 1}, 5};
    EXPECT_TRUE(Real::pointInCircle({6, 1}, c));
    EXPECT_TRUE(Real::pointInCircle({4, 5}, c));  // 3-4-5
    EXPECT_FALSE(Real::pointInCircle({6.01f, 1}, c));
    EXPECT_FALSE(Real::pointInCircle({nan, 1}, c));
}

TEST(Math, VectorAnglesAndTurns) {
    // Rotating (1, 0) by pi/2 about the origin gives (0, 1), which shows the direction of
    // rotation.
    Vector2 r = Vector2(1, 0).rotate(pi / 2, {0, 0});
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    Vector2 self(3.5f, -2.25f);
    // Rotating a point about itself leaves it where it is, whatever the angle.
    Vector2 same = self.rotate(1.234f, self);
    EXPECT_FLOAT_EQ(same.x, self.x);
    EXPECT_FLOAT_EQ(same.y, self.y);

    // translate moves the point a distance along an angle: angle 0 adds 4 to x, and pi/2 adds 4 to
    // y.
    Vector2 t0 = Vector2(2, 3).translate(0, 4);
    EXPECT_FLOAT_EQ(t0.x, 6);
    EXPECT_FLOAT_EQ(t0.y, 3);
    Vector2 t1 = Vector2(2, 3).translate(pi / 2, 4);
    EXPECT_NEAR(t1.x, 2, 1e-6);
    EXPECT_NEAR(t1.y, 7, 1e-6);

    // getAngle gives results in (-pi, pi], and the zero vector gives 0.
    EXPECT_FLOAT_EQ(Vector2(-1, 0).getAngle(), pi);
    EXPECT_FLOAT_EQ(Vector2(0, -1).getAngle(), -pi / 2);
    EXPECT_EQ(Vector2(0, 0).getAngle(), 0);
    // Zeros of either sign (a mirrored 0 is -0) stay in (-pi, pi].
    EXPECT_EQ(Vector2(-0.0f, 0).getAngle(), 0);
    EXPECT_EQ(Vector2(-0.0f, -0.0f).getAngle(), 0);
    EXPECT_EQ(Vector2(5, -0.0f).getAngle(), 0);
    EXPECT_FLOAT_EQ(Vector2(-1, -0.0f).getAngle(), pi);
    // atan2 of a negative-zero y with x = -1 would give -pi; the result must equal the pi given
    // for (-1, 0).
    EXPECT_EQ(Vector2(-1, -0.0f).getAngle(), Vector2(-1, 0).getAngle());
    EXPECT_FLOAT_EQ(Vector2(3, 4).getDistance(), 5);
    // Squared in double: no overflow for coordinates near the float limit.
    EXPECT_FLOAT_EQ(Vector2(3e30f, 4e30f).getDistance(), 5e30f);
}

TEST(Math, ArithmeticAndConversions) {
    Vector2 a(1, 2), b(3, 5);
    // Multiplication and division are element-wise, not dot products: (1, 2) * (3, 5) is (3, 10).
    Vector2 s = a + b, d = b - a, m = a * b, q = b / a;
    EXPECT_EQ(s.x, 4); EXPECT_EQ(s.y, 7);
    EXPECT_EQ(d.x, 2); EXPECT_EQ(d.y, 3);
    EXPECT_EQ(m.x, 3); EXPECT_EQ(m.y, 10);
    EXPECT_EQ(q.x, 3); EXPECT_EQ(q.y, 2.5f);
    EXPECT_EQ(a.x, 1);  // operands unchanged
    a += b;
    EXPECT_EQ(a.x, 4);
    // Dividing by zero gives infinities signed by each component, not an error.
    Vector2 inf = Vector2(1, -1) / 0.0f;
    EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0);
    EXPECT_TRUE(std::isinf(inf.y) && inf.y < 0);

    // getRatio divides position and size by the given width and height: 192 / 1920 = 0.1 and 960 /
    // 1920 = 0.5.
    Rectangle ratio = Rectangle{192, 108, 960, 540}.getRatio(1920, 1080);
    EXPECT_FLOAT_EQ(ratio.x, 0.1f);
    EXPECT_FLOAT_EQ(ratio.y, 0.1f);
    EXPECT_FLOAT_EQ(ratio.w, 0.5f);
    EXPECT_FLOAT_EQ(ratio.h, 0.5f);

    // Rectangle converts implicitly to SFML types, with x and y as the position and w and h as the
    // size.
    sf::RectangleShape shape = Rectangle{1, 2, 3, 4};
    EXPECT_EQ(shape.getPosition(), sf::Vector2f(1, 2));
    EXPECT_EQ(shape.getSize(), sf::Vector2f(3, 4));
    sf::FloatRect fr = Rectangle{1, 2, 3, 4};
    EXPECT_EQ(fr, sf::FloatRect(1, 2, 3, 4));
    sf::CircleShape circle = Circle{{7, 8}, 2};
    // SFML's default of 30 points is used, and the circle's point becomes the shape's position.
    EXPECT_EQ(circle.getPointCount(), 30u);
    EXPECT_EQ(circle.getPosition(), sf::Vector2f(7, 8));
    EXPECT_EQ(circle.getRadius(), 2);
}

}  // namespace
