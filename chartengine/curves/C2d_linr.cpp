// The numeric kernel under the trend lines and the spline curve: a general linear least-squares
// fit by singular value decomposition (Householder bidiagonalisation, then implicit-shift QR),
// the natural cubic spline with its evaluation, Pearson's r and the total sum of squares.
// Internally one-based, as the published method is written; callers hand zero-based arrays.
#include "chartengine/hbwcurve.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {
using Vec = std::vector<double>;

// An m x n one-based matrix over a row-major block.
struct Mat {
    double *p;
    int cols;
    double &operator()(int i, int j) const { return p[size_t(i - 1) * size_t(cols) + size_t(j - 1)]; }
};

// sqrt(a^2 + b^2) without destructive overflow: the larger magnitude times sqrt(1 + ratio^2).
inline double hypotenuse(double a, double b) {
    double fa = std::fabs(a), fb = std::fabs(b);
    if (fa > fb) return fa * std::sqrt(1.0 + (fb / fa) * (fb / fa));
    return fb == 0.0 ? 0.0 : fb * std::sqrt(1.0 + (fa / fb) * (fa / fb));
}

double sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

bool finite(const double *v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Singular values go to out[0..n-1]; the work runs one-based in w.
int16_t decompose(Mat a, int m, int n, double *out, Mat v) {
    if (m < n) return HBW_FEWPOINTS;
    Vec rv1, wv;
    try {
        rv1.assign(size_t(n) + 1, 0.0);
        wv.assign(size_t(n) + 1, 0.0);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    double *w = wv.data();
    double g = 0, scale = 0, anorm = 0, s, f, h;
    int l = 1;
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        rv1[size_t(i)] = scale * g;
        g = s = scale = 0.0;
        for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
        if (scale != 0.0) {
            for (int k = i; k <= m; ++k) {
                a(k, i) /= scale;
                s += a(k, i) * a(k, i);
            }
            f = a(i, i);
            g = -sign(std::sqrt(s), f);
            h = f * g - s;
            a(i, i) = f - g;
            for (int j = l; j <= n; ++j) {
                s = 0.0;
                for (int k = i; k <= m; ++k) s += a(k, i) * a(k, j);
                f = s / h;
                for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
            }
            for (int k = i; k <= m; ++k) a(k, i) *= scale;
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i != n) {
            for (int k = l; k <= n; ++k) scale += std::fabs(a(i, k));
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                f = a(i, l);
                g = -sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = f - g;
                for (int k = l; k <= n; ++k) rv1[size_t(k)] = a(i, k) / h;
                for (int j = l; j <= m; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) s += a(j, k) * a(i, k);
                    for (int k = l; k <= n; ++k) a(j, k) += s * rv1[size_t(k)];
                }
                for (int k = l; k <= n; ++k) a(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[size_t(i)]));
    }
    // Right-hand transformations.
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            if (g != 0.0) {
                for (int j = l; j <= n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) s += a(i, k) * v(k, j);
                    for (int k = l; k <= n; ++k) v(k, j) += s * v(k, i);
                }
            }
            for (int j = l; j <= n; ++j) v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = rv1[size_t(i)];
        l = i;
    }
    // Left-hand transformations.
    for (int i = n; i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; ++j) a(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                s = 0.0;
                for (int k = l; k <= m; ++k) s += a(k, i) * a(k, j);
                f = (s / a(i, i)) * g;
                for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
            }
            for (int j = i; j <= m; ++j) a(j, i) *= g;
        } else {
            for (int j = i; j <= m; ++j) a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
    // Diagonalisation of the bidiagonal form, from the last singular value to the first.
    for (int k = n; k >= 1; --k) {
        for (int its = 1; its <= 30; ++its) {
            bool flag = true;
            int nm = 0;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (std::fabs(rv1[size_t(l)]) + anorm == anorm) {
                    flag = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm) break;  // rv1[1] is 0: l = 1 never gets here
            }
            double c, x, y, z;
            if (flag) {
                c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[size_t(i)];
                    rv1[size_t(i)] = c * rv1[size_t(i)];
                    if (std::fabs(f) + anorm == anorm) break;
                    g = w[i];
                    h = hypotenuse(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        y = a(j, nm);
                        z = a(j, i);
                        a(j, nm) = y * c + z * s;
                        a(j, i) = z * c - y * s;
                    }
                }
            }
            z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            if (its == 30) return HBW_NOCONVERGE;
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[size_t(nm)];
            h = rv1[size_t(k)];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign(g, f))) - h)) / x;
            c = s = 1.0;
            for (int j = l; j <= nm; ++j) {
                int i = j + 1;
                g = rv1[size_t(i)];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypotenuse(f, h);
                rv1[size_t(j)] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    x = v(jj, j);
                    z = v(jj, i);
                    v(jj, j) = x * c + z * s;
                    v(jj, i) = z * c - x * s;
                }
                z = hypotenuse(f, h);
                w[j] = z;
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= m; ++jj) {
                    y = a(jj, j);
                    z = a(jj, i);
                    a(jj, j) = y * c + z * s;
                    a(jj, i) = z * c - y * s;
                }
            }
            rv1[size_t(l)] = 0.0;
            rv1[size_t(k)] = f;
            w[k] = x;
        }
    }
    std::copy(wv.begin() + 1, wv.end(), out);
    return 0;
}

// The folding of the points into R and Q^T b. Points come in blocks: a block's basis values (divided by
// the points' deviations) are laid out column by column under R, and each column is folded in with one
// Householder reflection over the block, a pass of products and sums that the processor runs many
// points at a time. A block whose sums of squares leave the safe range of doubles, or are not finite, is
// folded point by point with plane rotations instead, which never square a value.
struct Fold {
    static constexpr int kRows = 256;
    int ma = 0;
    Vec r, qtb;         // R (ma x ma, row-major, upper triangle) and the top of Q^T b
    double rest = 0;    // squares of Q^T b below the top
    Vec block;          // kRows x (ma + 1), column by column: the basis values, then the right-hand side
    Vec rowsOut;        // kRows x ma, row by row: what the basis procedure writes
    Vec afunc;

    bool init(int m) {
        ma = m;
        try {
            r.assign(size_t(ma) * size_t(ma), 0.0);
            qtb.assign(size_t(ma), 0.0);
            block.assign(size_t(kRows) * size_t(ma + 1), 0.0);
            rowsOut.assign(size_t(kRows) * size_t(ma), 0.0);
            afunc.assign(size_t(ma), 0.0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    double *col(int j) { return block.data() + size_t(j) * kRows; }

    int16_t take(const double *x, const double *y, const double *sig, int rows, FitBasisProc basis) {
        // The basis values of the whole block first, then laid out by column: read back at once, values
        // just written would wait for their stores.
        double *out = rowsOut.data();
        for (int i = 0; i < rows; ++i) basis(x[i], out + size_t(i) * size_t(ma), int16_t(ma));
        double *b = col(ma);
        if (sig) {
            for (int i = 0; i < rows; ++i) {
                double inv = 1.0 / sig[i];
                for (int j = 0; j < ma; ++j) col(j)[i] = out[size_t(i) * size_t(ma) + size_t(j)] * inv;
                b[i] = y[i] * inv;
            }
        } else {
            for (int j = 0; j < ma; ++j) {
                double *c = col(j);
                for (int i = 0; i < rows; ++i) c[i] = out[size_t(i) * size_t(ma) + size_t(j)];
            }
            std::copy(y, y + rows, b);
        }
        // Squares summed over the block: safe when every sum is finite and far from both ends of the range.
        bool safe = true;
        for (int j = 0; j <= ma && safe; ++j) {
            double s = sumSquares(col(j), rows);
            safe = s < 1e290 && (s == 0.0 || s > 1e-290);
        }
        return safe ? reflect(rows) : rotate(rows);
    }

    static double sumSquares(const double *v, int rows) {
        double s = 0;
        for (int i = 0; i < rows; ++i) s += v[i] * v[i];
        return s;
    }

    int16_t reflect(int rows) {
        for (int j = 0; j < ma; ++j) {
            double *vj = col(j);
            double sigma = sumSquares(vj, rows);
            if (sigma == 0.0) continue;  // the block adds nothing to this column
            double &x0 = r[size_t(j) * size_t(ma) + size_t(j)];
            double norm = std::sqrt(x0 * x0 + sigma);
            double alpha = x0 >= 0 ? -norm : norm;
            double v0 = x0 - alpha;
            double tau = 1.0 / (norm * (norm + std::fabs(x0)));  // 2 / |v|^2
            for (int k = j + 1; k <= ma; ++k) {
                double *vk = col(k);
                double &top = k < ma ? r[size_t(j) * size_t(ma) + size_t(k)] : qtb[size_t(j)];
                double dot = v0 * top;
                for (int i = 0; i < rows; ++i) dot += vj[i] * vk[i];
                double f = dot * tau;
                top -= f * v0;
                for (int i = 0; i < rows; ++i) vk[i] -= f * vj[i];
            }
            x0 = alpha;
        }
        rest += sumSquares(col(ma), rows);
        return 0;
    }

    int16_t rotate(int rows) {
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < ma; ++j) {
                afunc[size_t(j)] = col(j)[i];
                if (!std::isfinite(afunc[size_t(j)])) return HBW_NOTFINITE;
            }
            double rhs = col(ma)[i];
            for (int j = 0; j < ma; ++j) {
                double aj = afunc[size_t(j)];
                if (aj == 0.0) continue;
                double &d = r[size_t(j) * size_t(ma) + size_t(j)];
                double h = hypotenuse(d, aj), inv = 1.0 / h, c = d * inv, sn = aj * inv;
                d = h;
                for (int k = j + 1; k < ma; ++k) {
                    double &rk = r[size_t(j) * size_t(ma) + size_t(k)], ak = afunc[size_t(k)];
                    afunc[size_t(k)] = c * ak - sn * rk;
                    rk = c * rk + sn * ak;
                }
                double q = qtb[size_t(j)];
                qtb[size_t(j)] = c * q + sn * rhs;
                rhs = c * rhs - sn * q;
            }
            rest += rhs * rhs;
        }
        return 0;
    }
};
}  // namespace

extern "C" {

double Hypotenuse(double a, double b) { return hypotenuse(a, b); }

int16_t SvdDecompose(double *a, int16_t m, int16_t n, double *w, double *v) {
    if (!a || !w || !v || m < 1 || n < 1) return HBW_BADARG;
    return decompose(Mat{a, n}, m, n, w, Mat{v, n});
}

int16_t svdfit(const double *x, const double *y, const double *sig, int16_t n, double *a, int16_t ma, double *chisq,
               FitBasisProc basis) {
    if (!x || !y || !a || !basis || n < 0 || ma < 1) return HBW_BADARG;
    if (n < ma) return HBW_FEWPOINTS;
    if (!finite(x, n) || !finite(y, n) || (sig && !finite(sig, n))) return HBW_NOTFINITE;
    if (sig)
        for (int i = 0; i < n; ++i)
            if (sig[i] == 0.0) return HBW_BADARG;
    // The points are folded into an ma x ma triangle R and the matching part of Q^T b, so the decomposition
    // works on R instead of the whole points x parameters matrix: R has the same singular values and right
    // vectors, and U^T b is U_R^T (Q^T b). The rest of Q^T b, whose squares sum to what no parameters can
    // fit, is kept for chi-square. The work space no longer grows with the number of points.
    Fold fold;
    if (!fold.init(ma)) return HBW_NOMEMORY;
    for (int i0 = 0; i0 < n; i0 += Fold::kRows) {
        int rows = std::min(Fold::kRows, n - i0);
        if (int16_t st = fold.take(x + i0, y + i0, sig ? sig + i0 : nullptr, rows, basis)) return st;
    }
    Vec v, w, sol;
    try {
        v.assign(size_t(ma) * size_t(ma), 0.0);
        w.assign(size_t(ma), 0.0);
        sol.assign(size_t(ma), 0.0);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    Vec r = fold.r;  // the decomposition overwrites its matrix; R is kept for chi-square
    int16_t st = decompose(Mat{r.data(), ma}, ma, ma, w.data(), Mat{v.data(), ma});
    if (st) return st;
    double wmax = 0.0;
    for (double wj : w) wmax = std::max(wmax, wj);
    for (double &wj : w)
        if (wj < 1e-5 * wmax) wj = 0.0;
    // Back-substitution: a = V diag(1/w) U^T b, a zero singular value contributing nothing.
    Vec tmp(size_t(ma), 0.0);
    for (int j = 0; j < ma; ++j) {
        double s = 0.0;
        if (w[size_t(j)] != 0.0) {
            for (int i = 0; i < ma; ++i) s += r[size_t(i) * size_t(ma) + size_t(j)] * fold.qtb[size_t(i)];
            s /= w[size_t(j)];
        }
        tmp[size_t(j)] = s;
    }
    for (int j = 0; j < ma; ++j) {
        double s = 0.0;
        for (int k = 0; k < ma; ++k) s += v[size_t(j) * size_t(ma) + size_t(k)] * tmp[size_t(k)];
        sol[size_t(j)] = s;
    }
    if (chisq) {
        // |A a - b|^2 = |Q^T (A a - b)|^2 = |R a - (Q^T b)_top|^2 + the squares no parameters reach.
        double chi = fold.rest;
        for (int i = 0; i < ma; ++i) {
            double d = -fold.qtb[size_t(i)];
            for (int j = i; j < ma; ++j) d += fold.r[size_t(i) * size_t(ma) + size_t(j)] * sol[size_t(j)];
            chi += d * d;
        }
        *chisq = chi;
    }
    std::copy(sol.begin(), sol.end(), a);
    return 0;
}

int16_t spline(const double *x, const double *y, int16_t n, double yp1, double ypn, double *y2) {
    if (!x || !y || !y2 || n < 2) return HBW_BADARG;
    if (!finite(x, n) || !finite(y, n) || std::isnan(yp1) || std::isnan(ypn)) return HBW_NOTFINITE;
    for (int i = 1; i < n; ++i)
        if (x[i] == x[i - 1]) return HBW_EQUALX;
    Vec u;
    try {
        u.assign(size_t(n), 0.0);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    if (yp1 > 0.99e30) {
        y2[0] = u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
    }
    for (int i = 1; i < n - 1; ++i) {
        double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        double d = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[size_t(i)] = (6.0 * d / (x[i + 1] - x[i - 1]) - sig * u[size_t(i - 1)]) / p;
    }
    double qn = 0.0, un = 0.0;
    if (!(ypn > 0.99e30)) {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[size_t(n - 2)]) / (qn * y2[n - 2] + 1.0);
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[size_t(k)];
    return 0;
}

int16_t splint(const double *xa, const double *ya, const double *y2a, int16_t n, double x, double *y) {
    if (!xa || !ya || !y2a || !y || n < 2) return HBW_BADARG;
    int klo = 0, khi = n - 1;
    while (khi - klo > 1) {
        int k = (khi + klo) / 2;
        if (xa[k] > x) khi = k;
        else klo = k;
    }
    double h = xa[khi] - xa[klo];
    if (h == 0.0) return HBW_EQUALX;
    double A = (xa[khi] - x) / h, B = (x - xa[klo]) / h;
    *y = A * ya[klo] + B * ya[khi] + ((A * A * A - A) * y2a[klo] + (B * B * B - B) * y2a[khi]) * (h * h) / 6.0;
    return 0;
}

void CorrelationCoefficient(const double *x, const double *y, int16_t n, double *r) {
    if (!r) return;
    *r = 1.0;
    if (!x || !y || n < 1) return;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) mx += x[i], my += y[i];
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) {
        double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    if (std::fabs(sxx * syy) > 1e-14) *r = sxy / std::sqrt(sxx * syy);
}

void TotalSumOfSquares(const double *, const double *y, int16_t n, double *sst) {
    if (!sst) return;
    *sst = 0.0;
    if (!y || n < 1) return;
    double my = 0;
    for (int i = 0; i < n; ++i) my += y[i];
    my /= n;
    for (int i = 0; i < n; ++i) *sst += (y[i] - my) * (y[i] - my);
}

}  // extern "C"
