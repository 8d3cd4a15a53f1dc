// The small matrices that carry the calibration mapping. Every operation computes in long double
// and stores its results as float, so a mapping built twice from the same points is bit-identical.
#pragma once

// 2×2 determinants for Matrix3x3. Holds four values (created as the identity) that nothing reads;
// only its determinant operation is used.
class Matrix2x2 {
public:
    virtual ~Matrix2x2() = default;

    // p·s − q·r.
    float determinant(float p, float q, float r, float s) const;

    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f;
};

// Row-major 3×3 matrix, created as the identity.
class Matrix3x3 {
public:
    Matrix3x3() = default;
    Matrix3x3(const Matrix3x3& other) { copyFrom(other); }
    Matrix3x3& operator=(const Matrix3x3& other)
    {
        copyFrom(other);
        return *this;
    }
    virtual ~Matrix3x3() = default;

    void set(float v00, float v01, float v02, float v10, float v11, float v12, float v20, float v21,
             float v22);
    void copyFrom(const Matrix3x3& other);
    // Every element within 0.0001 of the identity's.
    bool isIdentity() const;
    float determinant(const Matrix3x3& other) const;
    // this := adjugate(other) / det(other). A determinant closer to 0 than 0.0001 is replaced by
    // ±0.0001, so a singular matrix gives a huge or all-zero inverse instead of a division by 0.
    void invertFrom(const Matrix3x3& other);
    // this := a·b. Either argument may be this matrix.
    void multiply(const Matrix3x3& a, const Matrix3x3& b);

    struct Vector {
        float x, y, w;
    };
    Vector transform(float x, float y, float w) const;

    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

private:
    Matrix2x2 det2_;
};
