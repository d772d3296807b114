#pragma once

class QColor;
class QWidget;

// Fills the widget's background with the colour (panels, frames and the tool strip are
// plain coloured areas, painted by Qt rather than left transparent to their parent).
void SetBackground(QWidget *widget, const QColor &colour);
