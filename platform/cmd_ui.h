#pragma once

// The state one command target gives a menu item or tool-bar button while
// the update walk asks the targets in routing order. A target that answers
// for the id may enable, disable or check it, or leave it as it is; what it
// does not set keeps the item's current state.
class CCmdUI {
public:
    explicit CCmdUI(int nID) : m_nID(nID) {}

    void Enable(int bOn = 1)
    {
        m_bEnabled = bOn != 0;
        m_bEnableChanged = true;
    }
    // 0 unchecked, 1 checked.
    void SetCheck(int nCheck = 1)
    {
        m_nCheck = nCheck;
        m_bCheckChanged = true;
    }

    int m_nID;
    bool m_bEnabled = true;
    bool m_bEnableChanged = false;
    int m_nCheck = 0;
    bool m_bCheckChanged = false;
};
