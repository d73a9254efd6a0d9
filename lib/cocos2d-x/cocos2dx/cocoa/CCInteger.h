/*
 * Wraps one value in a reference-counted object, fixed at construction and read back through
 * getValue(). The static create functions return an object whose single reference already belongs
 * to the autorelease pool, so a caller that keeps it past the drain must retain it.
 */
#pragma once
// Boxed numbers and booleans for the engine's containers.
#include "CCObject.h"

NS_CC_BEGIN

class CCInteger : public CCObject {
public:
    explicit CCInteger(int v) : m_nValue(v) {}
    int getValue() const { return m_nValue; }
    static CCInteger* create(int v) { CCInteger* p = new CCInteger(v); p->autorelease(); return p; }
    // Compares by value, but the cast yields null for a null or differently typed argument, which
    // gives false. CCFloat, CCDouble and CCBool keep the inherited pointer comparison, so two
    // CCFloat objects holding 1.0 are unequal.
    bool isEqual(const CCObject* o) override
    {
        const CCInteger* i = dynamic_cast<const CCInteger*>(o);
        return i && i->m_nValue == m_nValue;
    }
private:
    int m_nValue;
};

class CCFloat : public CCObject {
public:
    explicit CCFloat(float v) : m_fValue(v) {}
    float getValue() const { return m_fValue; }
    static CCFloat* create(float v) { CCFloat* p = new CCFloat(v); p->autorelease(); return p; }
private:
    float m_fValue;
};

class CCDouble : public CCObject {
public:
    explicit CCDouble(double v) : m_dValue(v) {}
    double getValue() const { return m_dValue; }
    static CCDouble* create(double v) { CCDouble* p = new CCDouble(v); p->autorelease(); return p; }
private:
    double m_dValue;
};

class CCBool : public CCObject {
public:
    explicit CCBool(bool v) : m_bValue(v) {}
    bool getValue() const { return m_bValue; }
    static CCBool* create(bool v) { CCBool* p = new CCBool(v); p->autorelease(); return p; }
private:
    bool m_bValue;
};

NS_CC_END
